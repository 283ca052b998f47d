# Path interpolation: chained MFml with look-ahead from command entry to commit (p50, p99;
# targets p50 <= 3 us, p99 <= 20 us), one full backward pass over a 2000-segment chain (target
# <= 150 us), and one sample of 26 axes on arcs per axis (p99 <= 150 ns).
zmu_add_bench(bench_motion_path
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_path.cpp
  LIBS zmu_motion)
target_link_libraries(bench_motion_path PRIVATE zmu_motion_testing)
