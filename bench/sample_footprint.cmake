# The code one idle sample runs (pages and lines of instructions, by object), from two callgrind
# runs of the board program in simulated time; needs valgrind.
if(TARGET zmuboard)
  zmu_add_bench(bench_sample_footprint
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_footprint.cpp
    LIBS zmu_test_cards)
  target_compile_definitions(bench_sample_footprint PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>")
  add_dependencies(bench_sample_footprint zmuboard zrmoslkm)
endif()
