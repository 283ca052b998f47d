# Profile generator: one sample of 26 axes (position loop and profile generator) in jog state 2
# and in PVT, per axis as p50 and p99.9 (targets p50 <= 60 ns, p99.9 <= 150 ns); the spooler
# decoder per element (target <= 150 ns); heap allocations over a million samples (must be 0).
zmu_add_bench(bench_motion_profile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_profile.cpp
  LIBS zmu_motion)
target_link_libraries(bench_motion_profile PRIVATE zmu_motion_testing)
