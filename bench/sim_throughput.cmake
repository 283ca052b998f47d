# Simulated time: board seconds per wall second of the board program and of the same board in
# process, idle and with 26 axes jogging and four tasks running (target: at least 100).
if(TARGET zmuboard)
  zmu_add_bench(bench_sim_throughput
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_throughput.cpp
    LIBS zmu_runtime zmu_simcard zmu_test_cards)
  target_include_directories(bench_sim_throughput PRIVATE ${PROJECT_SOURCE_DIR}/zrmos/linux/standard)
  target_compile_definitions(bench_sim_throughput PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
  add_dependencies(bench_sim_throughput zmuboard zrmoslkm)
endif()
