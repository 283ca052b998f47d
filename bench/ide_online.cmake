# AXDE online windows polling a virtual controller (event-loop lateness and CPU share) and one
# graph update (three recording reads, four series of 1000 points, replot), in process against
# zmuboard through libzmut5.so on the offscreen platform.
zmu_require_targets(bench_ide_online zmu_axde_forms zmut5 zmuboard parmake)
zmu_add_bench(bench_ide_online SOURCES ${CMAKE_CURRENT_LIST_DIR}/ide_online.cpp LIBS zmu_axde_forms zmu_test_cards)
target_compile_definitions(bench_ide_online PRIVATE
  IDE_DEMO_PROJECT="${PROJECT_SOURCE_DIR}/examples/axde/demo.ini"
  ZMUBOARD="$<TARGET_FILE:zmuboard>"
  PARMAKE="$<TARGET_FILE:parmake>")
add_dependencies(bench_ide_online zmut5 zmuboard zrmoslkm parmake)
