# Task interpreter: ns per instruction (target p50 <= 40 ns) and one task-timer tick with four
# busy tasks (target <= 25 us), on the simulated board.
if(TARGET zmu_runtime AND TARGET zmu_simcard)
  zmu_add_bench(bench_tasks_interp
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tasks_interp.cpp
    LIBS zmu_runtime zmu_simcard)
endif()
