# Configures the project once per required package with that package hidden
# (CMAKE_DISABLE_FIND_PACKAGE_<name>) and expects the configuration to stop with the Debian
# package to install.
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -DGENERATOR=<generator> -P missing_package.cmake
set(cases
  "Threads|build-essential"
  "GTest|libgtest-dev"
  "ZLIB|zlib1g-dev"
  "GSOAP|gsoap libgsoap-dev"
  "Qt6|qt6-base-dev qt6-base-dev-tools libgl-dev"
  "pugixml|libpugixml-dev"
  "LibArchive|libarchive-dev"
  "Vterm|libvterm-dev"
  "benchmark|libbenchmark-dev")
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 package)
  list(GET case 1 debian)
  set(dir ${WORK}/without-${package})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G ${GENERATOR}
            -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON -DZMU_BUILD_BENCH=ON
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  file(REMOVE_RECURSE ${dir})
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  if(result EQUAL 0)
    message(FATAL_ERROR "without ${package} the configuration went on")
  endif()
  if(NOT errors MATCHES "The build needs ${package}, which is not installed.*apt-get install ${debian}")
    message(FATAL_ERROR "without ${package}: no message naming ${debian}:\n${errors}")
  endif()
  message(STATUS "without ${package}: stops and names ${debian}")
endforeach()
file(REMOVE_RECURSE ${WORK})
