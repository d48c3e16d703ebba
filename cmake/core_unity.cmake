# The backend library is compiled as a unity build, in groups: the sources of
# one area (the first folder under src/) are joined eight at a time, and areas
# of fewer than four sources share groups. The headers every source includes
# are then parsed and their templates instantiated once per group. The unnamed
# namespace is one namespace for a whole group, so a source whose file-scope
# names clash with a group neighbour's compiles on its own, listed in
# MOSK_CORE_OUTSIDE_UNITY with its own reason.
set(MOSK_CORE_UNITY_SIZE 8)
set(MOSK_CORE_UNITY_SMALL_AREA 4)
set(MOSK_CORE_OUTSIDE_UNITY
  # The presenter's sources each name their table kTable (cells.cpp, which
  # joins the group, keeps "presentation_cells"):
  # its kTable is "presentation_groups"
  presentations/presenter/groups.cpp
  # its kTable is "presentation_versions", and its kBlankLabel the rounds' text
  presentations/presenter/rounds.cpp
  # its kTable is "presentation_sets", and its kBlankLabel the sets' text
  presentations/presenter/sets.cpp
  # its kTable is "presentation_subjects", and its kBlankLabel the subjects' text
  presentations/presenter/subjects.cpp
  # GCC 12 gives a false out-of-bounds warning on it when it is compiled with
  # the rest of its group
  tasks/snapshot.cpp
  # its own include folders (Secret Service)
  platform/credentials_secret.cpp
  # compiled at -O3 (below): the PNG writer's row filters are loops that
  # only that level vectorises, which takes a sixth off a cut-out's PNG
  images/png_write.cpp)
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/images/png_write.cpp" TARGET_DIRECTORY mosk_core
  PROPERTIES COMPILE_OPTIONS "-O3")
set_target_properties(mosk_core PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
set(_core_unity_sources "")
set(_core_unity_areas "")
foreach(_src IN LISTS MOSK_SOURCES)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}/src" "${_src}")
  if(NOT _rel IN_LIST MOSK_CORE_OUTSIDE_UNITY)
    string(REGEX MATCH "^[^/]+" _area "${_rel}")
    list(APPEND _core_unity_sources "${_src}")
    list(APPEND _core_unity_areas "${_area}")
  endif()
endforeach()
foreach(_src _area IN ZIP_LISTS _core_unity_sources _core_unity_areas)
  set(_count ${_core_unity_areas})
  list(FILTER _count INCLUDE REGEX "^${_area}$")
  list(LENGTH _count _count)
  if(_count LESS MOSK_CORE_UNITY_SMALL_AREA)
    set(_area misc)
  endif()
  if(NOT DEFINED _core_unity_index_${_area})
    set(_core_unity_index_${_area} 0)
  endif()
  math(EXPR _group "${_core_unity_index_${_area}} / ${MOSK_CORE_UNITY_SIZE}")
  math(EXPR _core_unity_index_${_area} "${_core_unity_index_${_area}} + 1")
  set_source_files_properties("${_src}" TARGET_DIRECTORY mosk_core PROPERTIES UNITY_GROUP "${_area}_${_group}")
endforeach()
