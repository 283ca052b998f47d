# Shared test helpers are targets: no CMake file puts another folder's tests/ on an include path
# (a folder that shares its helpers offers an INTERFACE target, zmu_<folder>_testing).
#   cmake -DSOURCE=<project root> -P test_helpers.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*CMakeLists.txt ${SOURCE}/*.cmake)
set(found "")
foreach(f ${files})
  if(f MATCHES "^build")
    continue()
  endif()
  file(READ ${SOURCE}/${f} text)
  # Every include-directory call, its arguments up to the closing parenthesis.
  string(REGEX MATCHALL "target_include_directories\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    if(call MATCHES "(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)}/[^ \n)]*tests")
      string(APPEND found "  ${f}: ${call}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "include paths into another folder's tests/:\n${found}")
endif()
message(STATUS "no CMake file puts another folder's tests/ on an include path")
