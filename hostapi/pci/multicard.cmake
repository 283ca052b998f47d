# The multi-card library libzmut5mc.so: the sources of libzmut5.so compiled a second time, with
# the symbols of the card exports of the table include/zmut5mc_exports.h renamed to
# zmut5sc_<name>, and in front of them src/multicard.cpp, which gives each of them the card as
# its first argument. The link layer and the exports without a card are the same
# functions as in libzmut5.so. It exports exactly the names of zmut5mc.map.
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

# The single-card exports of the table under their own names: zmut5mc_single.h declares them so
# (zmut5mc_single_end.h takes the names back), zmut5mc_single.syms renames their symbols in the
# second build of the sources. Written only when they change, so that a configure rebuilds nothing.
set(ZMUT5MC_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/multicard/include)
set(rename "/* Generated from zmut5mc_exports.h: the single-card exports under their own names. */\n")
set(restore "/* Generated from zmut5mc_exports.h: the names of zmut5mc_single.h taken back. */\n")
set(syms "")
foreach(name IN LISTS ZMUT5MC_NAMES)
  string(APPEND rename "#define ${name} zmut5sc_${name}\n")
  string(APPEND restore "#undef ${name}\n")
  string(APPEND syms "${name} zmut5sc_${name}\n")
endforeach()
file(CONFIGURE OUTPUT ${ZMUT5MC_GENERATED}/zmut5mc_single.h CONTENT "${rename}" @ONLY)
file(CONFIGURE OUTPUT ${ZMUT5MC_GENERATED}/zmut5mc_single_end.h CONTENT "${restore}" @ONLY)
set(ZMUT5MC_SYMS ${CMAKE_CURRENT_BINARY_DIR}/multicard/zmut5mc_single.syms)
file(CONFIGURE OUTPUT ${ZMUT5MC_SYMS} CONTENT "${syms}" @ONLY)

# The sources of libzmut5.so compiled a second time, joined into one object whose table exports
# are renamed.
add_library(zmut5mc_single OBJECT ${ZMUT5_SOURCES})
target_include_directories(zmut5mc_single PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zmut5mc_single PRIVATE zmut5_boot zmu_hostcommon zmu_mxihost zmu_rtkit zmu_win
  zmu_wire zmu_vcard Threads::Threads)
set_target_properties(zmut5mc_single PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(ZMUT5MC_SINGLE_OBJECT ${CMAKE_CURRENT_BINARY_DIR}/multicard/zmut5mc_single.o)
add_custom_command(OUTPUT ${ZMUT5MC_SINGLE_OBJECT}
  COMMAND ${CMAKE_LINKER} -r -o ${ZMUT5MC_SINGLE_OBJECT}.joined "$<TARGET_OBJECTS:zmut5mc_single>"
  COMMAND ${CMAKE_OBJCOPY} --redefine-syms=${ZMUT5MC_SYMS} ${ZMUT5MC_SINGLE_OBJECT}.joined
          ${ZMUT5MC_SINGLE_OBJECT}
  DEPENDS zmut5mc_single $<TARGET_OBJECTS:zmut5mc_single> ${ZMUT5MC_SYMS}
  COMMAND_EXPAND_LISTS
  COMMENT "Renaming the single-card exports for libzmut5mc.so")
set_source_files_properties(${ZMUT5MC_SINGLE_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

add_library(zmut5mc SHARED src/multicard.cpp ${ZMUT5MC_SINGLE_OBJECT})
target_include_directories(zmut5mc
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${ZMUT5MC_GENERATED}
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zmut5mc PRIVATE zmut5_boot zmu_hostcommon zmu_mxihost zmu_rtkit zmu_win zmu_wire
  zmu_vcard Threads::Threads)
set(ZMUT5MC_MAP ${CMAKE_CURRENT_SOURCE_DIR}/zmut5mc.map)
target_link_options(zmut5mc PRIVATE -Wl,--version-script=${ZMUT5MC_MAP} -Wl,--no-undefined)
set_property(TARGET zmut5mc APPEND PROPERTY LINK_DEPENDS ${ZMUT5MC_MAP})
zmu_version_note(zmut5mc VERSION ${PROJECT_VERSION}.0.0
  ENTRIES FileDescription "ZmuT5 Library Multi Card" Comments "for 64 bit programs")

if(BUILD_TESTING)
  add_subdirectory(tests/multicard)
endif()
