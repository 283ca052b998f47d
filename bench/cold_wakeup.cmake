# What a touched page and a touched cache line cost after a 1 ms sleep (or after a system call):
# processor time per wake-up and the touch's own time against the number of items touched.
zmu_add_bench(bench_cold_wakeup SOURCES ${CMAKE_CURRENT_LIST_DIR}/cold_wakeup.cpp)
