# Controller run-time with everything in place: one sample's compute with 26 axes on paths, four
# tasks running motion programs and all drivers (p99 target 25 us), and the heap allocations of
# 10^6 such samples (target: none).
if(TARGET kvcc)
  zmu_require_targets(bench_runtime_everything zmu_runtime zmu_simcard)
  zmu_add_bench(bench_runtime_everything
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_everything.cpp
    LIBS zmu_runtime zmu_simcard zmu_sysdata)
  target_include_directories(bench_runtime_everything PRIVATE ${PROJECT_SOURCE_DIR}/zrmos/linux/standard)
  target_compile_definitions(bench_runtime_everything PRIVATE KVCC="$<TARGET_FILE:kvcc>")
  add_dependencies(bench_runtime_everything kvcc)
endif()
