# Axis controllers: the position loop and standard filters of 26 axes per sample, with the
# cost per axis as p50 and p99 (target p99 <= 150 ns per axis).
zmu_add_bench(bench_motion
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_pids.cpp
  LIBS zmu_motion)
target_link_libraries(bench_motion PRIVATE zmu_motion_testing)
