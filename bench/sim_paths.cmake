# Simulated time with everything moving: zmuboard --time sim with 26 axes on paths and four
# tasks running, driven through libzmut5.so; board seconds per wall second (target: at least 100).
if(TARGET zmuboard AND TARGET zmut5 AND TARGET kvcc)
  zmu_add_bench(bench_sim_paths
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_paths.cpp
    LIBS zmut5 zmu_sysdata zmu_wire zmu_test_cards)
  target_compile_definitions(bench_sim_paths PRIVATE
    ZMUBOARD="$<TARGET_FILE:zmuboard>" KVCC="$<TARGET_FILE:kvcc>")
  add_dependencies(bench_sim_paths zmuboard zrmoslkm kvcc)
endif()
