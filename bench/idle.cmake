# An idle controller: the board program with nothing to do, in paced time, in real time and in
# real time without SCHED_FIFO: processor time of its threads (% of one core), wake-ups, watchdog
# log lines per minute and device events per sample.
if(TARGET zmuboard)
  zmu_add_bench(bench_idle_controller
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idle_controller.cpp
    LIBS zmu_test_cards)
  target_compile_definitions(bench_idle_controller PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
  add_dependencies(bench_idle_controller zmuboard zrmoslkm)
endif()
