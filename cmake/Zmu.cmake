# Helpers shared by every folder of the build.

# Controller code must compute identical trajectories on every machine.
function(zmu_controller_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

# zmu_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK name])
# One GoogleTest executable, BUILD/bin/NAME_test (the suffix sets the tests apart from the
# programs a user runs); every TEST() becomes its own CTest case whose
# name starts with NAME, so `ctest -R NAME` selects the group. Tests that share
# a machine-wide object (a named mutex) name it in RESOURCE_LOCK, and ctest
# never runs two of them at once.
function(zmu_add_test name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}_test)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # An empty LABELS value would vanish from the list and make the next key its value.
  set(properties "")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

# zmu_add_bench(NAME SOURCES ... [LIBS ...])
# A Google Benchmark program; `make bench` runs all of them with JSON output.
function(zmu_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ZMU_BENCHES ${name})
endfunction()

# zmu_add_subfolders()
# Adds every sub-folder of the current source folder that holds a CMakeLists.txt, in name order.
function(zmu_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zmu_require_targets(WHAT TARGET...)
# Stops the configuration when WHAT needs a target that the build does not define (yet), so that
# no part of the build is left out silently.
function(zmu_require_targets what)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${what}: needs the target ${target}, which the build does not define "
                          "(or defines later)")
    endif()
  endforeach()
endfunction()
