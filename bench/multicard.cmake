# Multi-card host library: aggregate round trips per second of rdjac through libzmut5mc.so with
# four cards and one thread each beside one card alone, in one run (target: four cards >= 3.5 x
# one card); and one card's p99 while another card is frozen and times out beside its p99 alone.
zmu_require_targets(bench_multicard_roundtrip zmut5mc zmuboard)
zmu_add_bench(bench_multicard_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multicard_roundtrip.cpp
  LIBS zmut5mc zmu_test_cards zmu_mxihost zmu_vcard)
target_compile_definitions(bench_multicard_roundtrip PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_multicard_roundtrip zmuboard zrmoslkm)
