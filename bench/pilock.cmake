# A free lock taken and released: the board's priority-inheriting futex lock against the
# priority-inheriting pthread mutexes (plain and robust).
zmu_add_bench(bench_pilock SOURCES ${CMAKE_CURRENT_LIST_DIR}/pilock.cpp LIBS zmu_board)
