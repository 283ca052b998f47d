# Object interface in the sample cycle: one cam step (ElCamExecute) on a table of 100,000 points
# with a cached interval (target <= 150 ns) and cold (target <= 1 us), and one scan step with 32
# channels (target <= 2 us); heap allocations per sample (must be 0).
zmu_add_bench(bench_objects
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/objects_sample.cpp
  LIBS zmu_tasks)
