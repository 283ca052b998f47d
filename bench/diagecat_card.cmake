# The Ethercat page's update on a card: a 500-slave bus in a tree on zmuboard (real time), read
# through libzmut5.so, named from the generated description files, to a finished configuration
# tree and PDO summary (goal <= 4 s on 2 cores); mailbox round trips per second.
zmu_require_targets(bench_diagecat_card zmu_diagecat zmut5 zmuboard)
zmu_add_bench(bench_diagecat_card SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagecat_card.cpp
  LIBS zmu_diagecat zmu_diagcore zmu_diagesi zmu_test_cards)
target_compile_definitions(bench_diagecat_card PRIVATE
  ZMUBOARD="$<TARGET_FILE:zmuboard>"
  ESI_CATALOGUE="${PROJECT_BINARY_DIR}/diagtool/esi/catalogue")
add_dependencies(bench_diagecat_card zmut5 zmuboard zrmoslkm esi_catalogue)
