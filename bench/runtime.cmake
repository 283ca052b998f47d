# Controller run-time: cost of one sample of the sample cycle (the sample interrupt's handler
# with the cycle frame, the per-motor-type dispatch and the drivers, each device access with its
# bus time) with 26 axes on the simulated board, as p50, p90 and p99 in ns (target with all
# drivers: p99 <= 25 us).
zmu_require_targets(bench_runtime_cycle zmu_runtime zmu_simcard)
zmu_add_bench(bench_runtime_cycle
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_cycle.cpp
  LIBS zmu_runtime zmu_simcard)
# The run-time benchmarks measure its inside: its headers by folder.
target_include_directories(bench_runtime_cycle PRIVATE ${PROJECT_SOURCE_DIR}/zrmos/linux/standard)
