# EtherCAT master cycle over the simulated bus: one sample's input and output steps with the
# bus exchange for 26 CiA 402 drives and 32 terminals (target mean <= 15 us, 0 allocations per
# sample over 1e5 samples, p99 beside a work floor of the same length), and the start of a
# 512-slave bus with its configuration (target <= 20 ms), and the slave configuration pass
# alone over 512 slaves of every device-table row (target <= 20 ms).
zmu_add_bench(bench_ethercat
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ethercat_cycle.cpp
  LIBS zmu_tasks)
target_compile_definitions(bench_ethercat PRIVATE
  EVERY_ROW_BUS="${PROJECT_SOURCE_DIR}/examples/ethercat/every_row.ecbus")

# The DS402 drive layer of 26 enabled CSP drive axes per sample (position and latch reads, CSP
# filter, set-points, state machines, digital I/O with probes armed): its own time, the whole
# sample's time against the master cycle's budget (mean <= 15 us), 0 allocations per sample.
zmu_add_bench(bench_ethercat_ds402
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ethercat_ds402.cpp
  LIBS zmu_tasks zmu_motion)

# The board program with a 500-slave bus in a tree of junctions, couplers and terminals: the
# start until every slave is in OP, and the sample cycle's mean and maximum with the master's
# cycle in it, read from the controller's status record.
zmu_require_targets(bench_ethercat_bus500 zmuboard)
zmu_add_bench(bench_ethercat_bus500
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ethercat_bus500.cpp
  LIBS zmu_test_cards zmu_wire)
target_compile_definitions(bench_ethercat_bus500 PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
add_dependencies(bench_ethercat_bus500 zmuboard zrmoslkm)
