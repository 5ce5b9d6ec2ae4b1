# A library built room by room: each folder (or engine room) is an OBJECT library that links only the rooms below
# it, and the library is their union. A room's usage requirements (include folders, the outside libraries it calls)
# pass up to the rooms above; its object files do not (CMake links only those of the object libraries a target names
# itself), so quorvex_link_rooms names a room's whole closure.
#
# quorvex_room(NAME [TOP] [BELOW room...] [LIBRARIES lib...] [SOURCES file...]): a room without sources is an
# INTERFACE library (headers only). With QUORVEX_LINK_CHECK on, each room with sources but the TOP one (which the
# library itself links whole) is also linked alone with its lower rooms into a shared library with --no-undefined
# (target quorvex_alone_NAME): a call upward, to a room the room may not use, then fails the build with the symbol's
# name, which no scan of the includes can find.

function(quorvex_room name)
  cmake_parse_arguments(PARSE_ARGV 1 ROOM "TOP" "" "BELOW;LIBRARIES;SOURCES")
  set(closure)
  foreach(below IN LISTS ROOM_BELOW)
    get_target_property(lower quorvex_${below} QUORVEX_ROOM_CLOSURE)
    list(APPEND closure ${lower})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  list(TRANSFORM ROOM_BELOW PREPEND quorvex_)
  if(NOT ROOM_SOURCES)
    add_library(quorvex_${name} INTERFACE)
    target_link_libraries(quorvex_${name} INTERFACE ${ROOM_BELOW} ${ROOM_LIBRARIES})
    set_target_properties(quorvex_${name} PROPERTIES QUORVEX_ROOM_CLOSURE "${closure}")
    return()
  endif()
  add_library(quorvex_${name} OBJECT ${ROOM_SOURCES})
  target_link_libraries(quorvex_${name} PUBLIC ${ROOM_BELOW} ${ROOM_LIBRARIES})
  target_compile_options(quorvex_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(quorvex_${name} PRIVATE QVX_BUILDING_LIBRARY)
  set_target_properties(quorvex_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        QUORVEX_ROOM_CLOSURE "quorvex_${name};${closure}")
  if(QUORVEX_LINK_CHECK AND NOT ROOM_TOP)
    add_library(quorvex_alone_${name} SHARED)
    quorvex_link_rooms(quorvex_alone_${name} ${name})
    target_link_options(quorvex_alone_${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# Links target with the objects of room and of every room below it.
function(quorvex_link_rooms target room)
  get_target_property(closure quorvex_${room} QUORVEX_ROOM_CLOSURE)
  target_link_libraries(${target} PRIVATE ${closure})
endfunction()
