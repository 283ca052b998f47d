# Host platform layers: the named mutex around every host transaction, the
# register window accesses of a transaction, and the delivery of a board
# interrupt to its handler.
zmu_add_bench(bench_hostplatform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostplatform_bench.cpp
  LIBS zmu_win zmu_rtkit)
