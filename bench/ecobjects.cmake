# EtherCAT objects from a task: a process-data read instruction (an input bit and an input word of
# a terminal on the simulated bus) in a loop of task 1 on the simulated board, ns per pass of the
# read, a store and the jump back (target <= 150 ns per read instruction).
zmu_require_targets(bench_ecobjects zmu_runtime zmu_simcard)
zmu_add_bench(bench_ecobjects
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ecobjects_task.cpp
  LIBS zmu_runtime zmu_simcard)
target_include_directories(bench_ecobjects PRIVATE ${PROJECT_SOURCE_DIR}/zrmos/linux/standard)
