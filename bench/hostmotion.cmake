# PCI library, motion exports: round trips of rddp (the desired position read from the card's
# window) and of rdJerk (a motion value command) through libzmut5.so beside the same values
# through the raw mailbox transport (hostapi/mxi), both against the board program in one run;
# p50 and p99 in µs, commands per second and the library's median over the raw one (target:
# at most 1.5).
zmu_require_targets(bench_motion_roundtrip zmut5 zmu_mxihost zmuboard)
zmu_add_bench(bench_motion_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_roundtrip.cpp
  LIBS zmut5 zmu_mxihost zmu_test_cards)
target_compile_definitions(bench_motion_roundtrip PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_motion_roundtrip zmuboard zrmoslkm)
