# AXDE's program editor: opening a 1,000,000-character source (target 200 ms), compiling 20,000
# lines from the editor's text through the compiler's source hooks (target 1 s), and one trace
# tick against a running task on zmuboard through libzmut5.so (target 5 ms).
zmu_require_targets(bench_ide_editor zmu_axde_forms zmut5 zmuboard parmake)
zmu_add_bench(bench_ide_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/ide_editor.cpp LIBS zmu_axde_forms zmu_test_cards)
target_compile_definitions(bench_ide_editor PRIVATE
  IDE_DEMO_PROJECT="${PROJECT_SOURCE_DIR}/examples/axde/demo.ini"
  ZMUBOARD="$<TARGET_FILE:zmuboard>"
  PARMAKE="$<TARGET_FILE:parmake>")
add_dependencies(bench_ide_editor zmut5 zmuboard zrmoslkm parmake)
