# The multi-card library libzmut5mc.so: the library's functions of libzmut5.so (zmut5_core) with
# src/multicard.cpp in place of src/singlecard.cpp: each card export of the table
# include/zmut5mc_exports.h takes the card as its first argument and passes it to the function of
# its name. The link layer and the exports without a card are the same functions as in
# libzmut5.so. It exports exactly the names of zmut5mc.map.
set(ZMUT5MC_TABLE ${CMAKE_CURRENT_SOURCE_DIR}/include/zmut5mc_exports.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZMUT5MC_TABLE})
file(STRINGS ${ZMUT5MC_TABLE} zmut5mc_rows REGEX "^ZMUT5MC_[A-Z]+\\(")
set(ZMUT5MC_NAMES "")
foreach(row IN LISTS zmut5mc_rows)
  if(row MATCHES "^ZMUT5MC_OWN\\(([A-Za-z0-9_]+)\\)")
    list(APPEND ZMUT5MC_NAMES ${CMAKE_MATCH_1})
  elseif(row MATCHES "^ZMUT5MC_[A-Z]+\\([^,]+, ([A-Za-z0-9_]+),")
    list(APPEND ZMUT5MC_NAMES ${CMAKE_MATCH_1})
  else()
    message(FATAL_ERROR "zmut5mc_exports.h: row not understood: ${row}")
  endif()
endforeach()

# The single-card exports of the table under their own names for the header zmut5mc.h:
# zmut5mc_single.h renames their declarations in zmut5.h, zmut5mc_single_end.h takes the names
# back. Written only when they change, so that a configure rebuilds nothing.
set(ZMUT5MC_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/multicard/include)
set(rename "/* Generated from zmut5mc_exports.h: the single-card exports under their own names. */\n")
set(restore "/* Generated from zmut5mc_exports.h: the names of zmut5mc_single.h taken back. */\n")
foreach(name IN LISTS ZMUT5MC_NAMES)
  string(APPEND rename "#define ${name} zmut5sc_${name}\n")
  string(APPEND restore "#undef ${name}\n")
endforeach()
file(CONFIGURE OUTPUT ${ZMUT5MC_GENERATED}/zmut5mc_single.h CONTENT "${rename}" @ONLY)
file(CONFIGURE OUTPUT ${ZMUT5MC_GENERATED}/zmut5mc_single_end.h CONTENT "${restore}" @ONLY)

add_library(zmut5mc SHARED src/multicard.cpp)
target_include_directories(zmut5mc
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${ZMUT5MC_GENERATED}
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zmut5mc PRIVATE zmut5_core)
set(ZMUT5MC_MAP ${CMAKE_CURRENT_SOURCE_DIR}/zmut5mc.map)
target_link_options(zmut5mc PRIVATE -Wl,--version-script=${ZMUT5MC_MAP} -Wl,--no-undefined)
set_property(TARGET zmut5mc APPEND PROPERTY LINK_DEPENDS ${ZMUT5MC_MAP})
zmu_version_note(zmut5mc VERSION 2.6.0.64000
  ENTRIES FileDescription "ZmuT5 Library Multi Card" Comments "for 64 bit programs")

if(BUILD_TESTING)
  add_subdirectory(tests/multicard)
endif()
