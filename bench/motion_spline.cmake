# Spline paths: CalcNSpline over 1000 points of three axes (one solve), and one sample of the
# profile generator per axis on a spline segment (p50, p99; target p99 <= 150 ns).
zmu_add_bench(bench_motion_spline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_spline.cpp
  LIBS zmu_motion)
target_link_libraries(bench_motion_spline PRIVATE zmu_motion_testing)
