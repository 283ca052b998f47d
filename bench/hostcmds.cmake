# PCI library: round trips of rdci, wrcd and rdBlk through libzmut5.so beside the same commands
# through the raw mailbox transport (hostapi/mxi), both against the board program in one run;
# p50 and p99 in µs, commands per second and the library's median over the raw one.
zmu_require_targets(bench_hostcmds_roundtrip zmut5 zmu_mxihost zmuboard)
zmu_add_bench(bench_hostcmds_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostcmds_roundtrip.cpp
  LIBS zmut5 zmu_mxihost zmu_test_cards)
target_compile_definitions(bench_hostcmds_roundtrip PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_hostcmds_roundtrip zmuboard zrmoslkm)
