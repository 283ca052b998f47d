# diagtool start-up to the first painted frame on a virtual card (zmuboard, libzmut5.so), beside
# the floor of an empty Qt main window (target: within 1 s).
zmu_require_targets(bench_diagtool_startup diagtool zmut5 zmuboard)
zmu_add_bench(bench_diagtool_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagtool_startup.cpp LIBS zmu_test_cards)
target_compile_definitions(bench_diagtool_startup PRIVATE
  DIAGTOOL_PROGRAM="$<TARGET_FILE:diagtool>"
  QT_FLOOR_PROGRAM="$<TARGET_FILE:bench_ide_qt_floor>"
  ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_diagtool_startup diagtool bench_ide_qt_floor zmut5 zmuboard zrmoslkm)
