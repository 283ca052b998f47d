# platform/ is the bottom layer: no file under it includes or compiles a file above it. Scans
# every source, header and CMake file below platform/ for paths that leave it (the project's
# other top-level folders, "../" out of platform/) and for includes that no folder of
# platform/ (or the system) holds. The one other bottom layer, wire/ (header-only byte layouts
# that cross a process boundary), may be included: a platform layer that fills such a record
# (the EtherCAT master's query records) takes its layout from there.
#   cmake -DSOURCE=<project root> -P platform_alone.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/platform/*.cpp ${SOURCE}/platform/*.h
     ${SOURCE}/platform/*.S ${SOURCE}/platform/*CMakeLists.txt ${SOURCE}/platform/*.cmake)
set(outside "zrmos/|compiler/|hostapi/|sysdata/|tools/|examples/|ide/|diagtool/|bench/|ZMU_RUNTIME_DIR")
# Headers of the project's other folders, by their include prefix.
set(foreign_include "#include \"zmu/(runtime|motion|tasks|compiler|sysdata|host|mxi|zmuboard)/")
# The include roots inside platform/: every include/ and testing/ folder.
file(GLOB_RECURSE headers RELATIVE ${SOURCE} ${SOURCE}/platform/*.h)
set(roots "")
foreach(h ${headers})
  if(h MATCHES "^(platform/[^/]+/(include|testing))/")
    list(APPEND roots ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES roots)
list(APPEND roots wire/include)

set(found "")
foreach(f ${files})
  file(STRINGS ${SOURCE}/${f} lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*#" AND NOT line MATCHES "^[ \t]*#[ \t]*(include|define|if|endif|else|pragma)")
      continue()  # a CMake comment
    endif()
    if(line MATCHES "(\\$\\{PROJECT_SOURCE_DIR\\}|\\$\\{CMAKE_SOURCE_DIR\\})/(${outside})" OR
       line MATCHES "\\.\\./\\.\\./\\.\\./" OR line MATCHES "${foreign_include}" OR
       line MATCHES "ZMU_RUNTIME_DIR")
      string(APPEND found "  ${f}:${n}: ${line}\n")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"")
      # A quoted include must lie beside the file or under one of platform/'s include roots.
      set(header ${CMAKE_MATCH_1})
      get_filename_component(dir ${f} DIRECTORY)
      set(inside FALSE)
      foreach(root ${dir} ${roots})
        if(EXISTS ${SOURCE}/${root}/${header})
          set(inside TRUE)
        endif()
      endforeach()
      if(NOT inside)
        string(APPEND found "  ${f}:${n}: ${line}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "platform/ names files outside it:\n${found}")
endif()
list(LENGTH files count)
message(STATUS "platform/: ${count} files, none names a file outside platform/")
