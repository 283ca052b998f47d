# Older-generation host libraries over the byte link: throughput of the link through
# libzmut4.so in fast access (common-buffer writes and reads, target at least 5 MB/s) and the time
# of one 8,000-byte recording read (target at most 2 ms), against t4board on an adapter with deep
# queues; the floor is the same bytes pumped raw through the adapter in the same run. KT4715's
# figures beside them.
zmu_require_targets(bench_link zmut4 kt4715 t4board zmu_portio)
zmu_add_bench(bench_link
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_throughput.cpp
  LIBS zmu_portio zmu_test_t4bases zmu_link_testing ${CMAKE_DL_LIBS})
target_compile_definitions(bench_link PRIVATE
  T4BOARD="$<TARGET_FILE:t4board>" ZMUT4_LIBRARY="$<TARGET_FILE:zmut4>"
  KT4715_LIBRARY="$<TARGET_FILE:kt4715>")
add_dependencies(bench_link t4board zmut4 kt4715)
