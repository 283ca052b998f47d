# diagtool's EtherCAT text work on a recorded 500-slave bus: the model from the records, the QPL
# text, and the sort of an 8,000-row summary grid.
zmu_require_targets(bench_diagecat zmu_diagecat)
zmu_add_bench(bench_diagecat SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagecat_text.cpp LIBS zmu_diagecat_testing)
