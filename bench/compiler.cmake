# Compiler core: symbol lookup cost per identifier against the predefined set of a ZMU-7100
# (model 32), and scanner throughput in lines per second. They measure the compiler's stages
# themselves, so their sources are the compiler's own (compiler/bench/).
zmu_add_bench(bench_compiler_symbols
  SOURCES ${PROJECT_SOURCE_DIR}/compiler/bench/symbols_bench.cpp
  LIBS zmu_compiler_internal)
zmu_add_bench(bench_compiler_scanner
  SOURCES ${PROJECT_SOURCE_DIR}/compiler/bench/scanner_bench.cpp
  LIBS zmu_compiler_internal)

# Whole compiles: lines per second on a generated 100,000-line program, and the fixed cost of a
# small compile through the library entry (system data and output file included).
zmu_add_bench(bench_compiler_compile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compiler_compile.cpp
  LIBS zmu_compiler_core)

# DIN 66025 translation: blocks per second on a generated 1,000,000-block G01/G02 part program,
# and the compile's peak memory.
zmu_add_bench(bench_compiler_din
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compiler_din.cpp
  LIBS zmu_compiler_core)

# Whole compiles as processes against peers in the same run: kvcc on a 100,000-line QPL program
# against luac5.4 on its Lua twin, kvcc --din on a 200,000-block part program against LinuxCNC's
# rs274 on its G-code twin, and the peak memory of kvcc --din on 1,000,000 blocks.
zmu_add_bench(bench_compiler_peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compiler_peers.cpp
  LIBS zmu_compiler_core)
target_compile_definitions(bench_compiler_peers PRIVATE KVCC_PATH="$<TARGET_FILE:kvcc>")
add_dependencies(bench_compiler_peers kvcc)
