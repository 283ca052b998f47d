# Board kernel in simulated time: one context switch, one step of the
# virtual clock, and ten simulated seconds of sample interrupts.
zmu_add_bench(bench_board
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_sched.cpp
  LIBS zmu_board)
