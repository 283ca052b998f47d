# Contour segments with tool-radius compensation: one MFmlk call per segment from entry to the
# commit of the segment it releases (corner intersection or corner arc included); p50, p99.
zmu_add_bench(bench_motion_contour
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_contour.cpp
  LIBS zmu_motion)
target_link_libraries(bench_motion_contour PRIVATE zmu_motion_testing)
