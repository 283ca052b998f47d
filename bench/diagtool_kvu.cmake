# One refresh of the power-stage panel's real-time values (15 requests through the object
# interface) against zmuboard with simulated power stages, through libzmut5.so.
zmu_require_targets(bench_diagtool_kvu zmu_diagctrl zmut5 zmuboard)
zmu_add_bench(bench_diagtool_kvu SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagtool_kvu.cpp LIBS zmu_diagctrl zmu_test_cards)
target_compile_definitions(bench_diagtool_kvu PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_diagtool_kvu zmut5 zmuboard zrmoslkm)
