# The program generator's speed: generated cases (programs side by side and the host's actions,
# checked against the owner rules) per second on one core, and the simulated seconds they run.
if(TARGET zmu_program_generator)
  zmu_add_bench(bench_program_generator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_generator.cpp
    LIBS zmu_program_generator)
endif()
