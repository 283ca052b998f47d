# PCI host library: round trip of a value command (rdjac) through libzmut5.so beside the same
# command through the raw mailbox transport (hostapi/mxi), both against the board program in one
# run; p50 and p99 in µs and commands per second (target: the library within 1.5 x the raw
# transport).
zmu_require_targets(bench_pci_roundtrip zmut5 zmu_mxihost zmuboard)
zmu_add_bench(bench_pci_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pci_roundtrip.cpp
  LIBS zmut5 zmu_mxihost zmu_test_cards)
target_compile_definitions(bench_pci_roundtrip PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_pci_roundtrip zmuboard zrmoslkm)
