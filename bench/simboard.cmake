# Simulated board: cost of device register accesses, of a whole FPGA boot
# through the configuration port, and of one plant step.
zmu_add_bench(bench_simboard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/simboard_bench.cpp
  LIBS zmu_boarddev zmu_boarddev_testing zmu_simboard)
