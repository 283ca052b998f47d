# Finds Debian's gSOAP: the code generator soapcpp2 (package gsoap) and the C++ engine library
# with its header (package libgsoap-dev). Defines GSOAP_FOUND, GSOAP_SOAPCPP2 and the imported
# target GSOAP::gsoap++.
find_program(GSOAP_SOAPCPP2 soapcpp2)
find_path(GSOAP_INCLUDE_DIR stdsoap2.h)
find_library(GSOAP_LIBRARY gsoap++)
if(GSOAP_SOAPCPP2)
  # -V prints the version and exits (-v would also read a declaration from standard input and
  # write generated files into the current folder).
  execute_process(COMMAND ${GSOAP_SOAPCPP2} -V OUTPUT_VARIABLE _gsoap_v ERROR_VARIABLE _gsoap_v
                  INPUT_FILE /dev/null)
  string(REGEX MATCH "([0-9]+\\.[0-9]+\\.[0-9]+)" _gsoap_match "${_gsoap_v}")
  set(GSOAP_VERSION "${CMAKE_MATCH_1}")
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GSOAP
  REQUIRED_VARS GSOAP_SOAPCPP2 GSOAP_INCLUDE_DIR GSOAP_LIBRARY
  VERSION_VAR GSOAP_VERSION)
if(GSOAP_FOUND AND NOT TARGET GSOAP::gsoap++)
  add_library(GSOAP::gsoap++ UNKNOWN IMPORTED)
  set_target_properties(GSOAP::gsoap++ PROPERTIES
    IMPORTED_LOCATION ${GSOAP_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GSOAP_INCLUDE_DIR})
endif()
mark_as_advanced(GSOAP_SOAPCPP2 GSOAP_INCLUDE_DIR GSOAP_LIBRARY)
