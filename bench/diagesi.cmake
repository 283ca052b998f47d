# The EtherCAT device-description database of diagtool over 1,000 generated description files
# (about 12 MB): cold open (parse, cache write, read-back, sort; target <= 1.0 s on 2 cores),
# warm open from the cache (target <= 150 ms), details of one device (target <= 5 ms), peak
# resident memory (target <= 150 MB).
zmu_add_bench(bench_diagesi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagesi_open.cpp
  LIBS zmu_diagesi_gen)
