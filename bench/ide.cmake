# AXDE start-up to the first painted frame with the demo project, online with zmuboard through
# libzmut5.so, beside the floor of an empty Qt main window (target: AXDE within 700 ms).
zmu_require_targets(bench_ide_startup axde zmut5 zmuboard parmake)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_ide_qt_floor ${CMAKE_CURRENT_LIST_DIR}/ide_qt_floor.cpp)
target_link_libraries(bench_ide_qt_floor PRIVATE Qt6::Widgets)
zmu_add_bench(bench_ide_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/ide_startup.cpp LIBS zmu_test_cards)
target_compile_definitions(bench_ide_startup PRIVATE
  AXDE_PROGRAM="$<TARGET_FILE:axde>"
  QT_FLOOR_PROGRAM="$<TARGET_FILE:bench_ide_qt_floor>"
  IDE_DEMO_PROJECT="${PROJECT_SOURCE_DIR}/examples/axde/demo.ini"
  ZMUBOARD="$<TARGET_FILE:zmuboard>"
  PARMAKE="$<TARGET_FILE:parmake>")
add_dependencies(bench_ide_startup axde bench_ide_qt_floor zmut5 zmuboard zrmoslkm parmake)
