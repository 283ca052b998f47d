# Host mailbox: round trip of a trivial command through a board program in another process,
# beside a raw futex ping-pong between two processes (p50, p99 in µs, commands per second).
zmu_require_targets(bench_mailbox zmuboard zmu_mxihost)
zmu_add_bench(bench_mailbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox_roundtrip.cpp
  LIBS zmu_mxihost zmu_test_cards)
target_link_libraries(bench_mailbox PRIVATE zmu_mxi_testing)
target_compile_definitions(bench_mailbox PRIVATE ZMUBOARD_PATH="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_mailbox zmuboard)
