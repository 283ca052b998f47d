# Finds Debian's gSOAP: the code generator soapcpp2 (package gsoap) and the C++ engine library
# with its header (package libgsoap-dev). Defines GSOAP_FOUND, GSOAP_SOAPCPP2 and the imported
# target GSOAP::gsoap++.
find_program(GSOAP_SOAPCPP2 soapcpp2)
find_path(GSOAP_INCLUDE_DIR stdsoap2.h)
find_library(GSOAP_LIBRARY gsoap++)
if(GSOAP_SOAPCPP2)
  # -V prints the version; soapcpp2 still writes its empty default files (soapC.cpp, soapH.h,
  # soapStub.h, soap.nsmap) into the folder it runs in, so it runs in a scratch folder of the
  # build, never in the source tree the configuration was started from.
  set(_gsoap_probe ${CMAKE_BINARY_DIR}/gsoap-version-probe)
  file(MAKE_DIRECTORY ${_gsoap_probe})
  execute_process(COMMAND ${GSOAP_SOAPCPP2} -V OUTPUT_VARIABLE _gsoap_v ERROR_VARIABLE _gsoap_v
                  INPUT_FILE /dev/null WORKING_DIRECTORY ${_gsoap_probe})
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
