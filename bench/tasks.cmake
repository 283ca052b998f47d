# Task interpreter: ns per instruction (target p50 <= 40 ns) and one task-timer tick with four
# busy tasks (target <= 25 us), on the simulated board.
zmu_require_targets(bench_tasks_interp zmu_runtime zmu_simcard)
zmu_add_bench(bench_tasks_interp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tasks_interp.cpp
  LIBS zmu_runtime zmu_simcard)
# The run-time benchmarks measure its inside: its headers by folder.
target_include_directories(bench_tasks_interp PRIVATE ${PROJECT_SOURCE_DIR}/zrmos/linux/standard)
target_include_directories(bench_tasks_interp PRIVATE ${PROJECT_SOURCE_DIR}/compiler/include)
