# diagtool's board console: a 10 KB chunk of console output through the poll into the HVC0
# terminal and the monitor memo, per timer tick (target p99 20 ms), and 1 MiB of console output
# shown chunk by chunk (target: no tick over 50 ms). The main window over a fake library.
zmu_require_targets(bench_diagtool_console zmu_diag_forms zmu_diag_testing)
zmu_add_bench(bench_diagtool_console SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagtool_console.cpp
  LIBS zmu_diag_forms zmu_diag_testing)
