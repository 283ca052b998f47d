# The packages the build cannot do without. A missing one stops the configuration with the
# Debian packages to install; nothing is left out silently. `scripts/bootstrap` installs the
# same Debian packages, which is checked here.
#
#   CMake package  Debian packages
set(ZMU_REQUIRED_PACKAGES
  "Threads         build-essential"
  "GTest           libgtest-dev"
  "ZLIB            zlib1g-dev"
  "GSOAP           gsoap libgsoap-dev"
  "Qt6             qt6-base-dev qt6-base-dev-tools libgl-dev"
  "pugixml         libpugixml-dev"
  "LibArchive      libarchive-dev"
  "Vterm           libvterm-dev")
# Only with ZMU_BUILD_BENCH (on by default; `make sanitize` turns it off).
set(ZMU_BENCH_PACKAGES
  "benchmark       libbenchmark-dev")

file(READ ${PROJECT_SOURCE_DIR}/scripts/bootstrap zmu_bootstrap_text)
# Find modules of our own (gSOAP ships none).
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# zmu_require_packages(ROW...) finds the CMake package of each row or stops with a message that
# names the row's Debian packages.
macro(zmu_require_packages)
  foreach(row ${ARGN})
    string(REGEX MATCHALL "[^ ]+" zmu_words "${row}")
    list(POP_FRONT zmu_words zmu_package)
    foreach(deb ${zmu_words})
      if(NOT zmu_bootstrap_text MATCHES "[ (\n]${deb}[ )\n]")
        message(FATAL_ERROR "cmake/Dependencies.cmake: scripts/bootstrap does not install ${deb}")
      endif()
    endforeach()
    find_package(${zmu_package} QUIET)
    if(NOT ${zmu_package}_FOUND)
      string(REPLACE ";" " " zmu_debs "${zmu_words}")
      message(FATAL_ERROR
        "The build needs ${zmu_package}, which is not installed. Install the Debian "
        "package(s): apt-get install ${zmu_debs} (or run scripts/bootstrap, which installs "
        "everything the build needs).")
    endif()
  endforeach()
endmacro()

zmu_require_packages(${ZMU_REQUIRED_PACKAGES})
if(ZMU_BUILD_BENCH)
  zmu_require_packages(${ZMU_BENCH_PACKAGES})
endif()
