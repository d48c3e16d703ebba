# A build under the sanitizers for a memory check of the whole suite:
#   cmake -S . -B build-asan -G Ninja -DMOSK_SANITIZE=address
# (AddressSanitizer with its LeakSanitizer). Every program of that build
# carries the leak suppressions of cmake/sanitize/lsan.supp, compiled in,
# so the tests, the programs they start and the build's own tools all check
# the same way without any environment set. The normal build is untouched.
#
# Included twice: once before any target (the flags), once after the last
# (the suppressions into every program).
set(MOSK_SANITIZE "" CACHE STRING "Sanitizers to build every target with (address), empty for none")

if(NOT MOSK_SANITIZE)
  return()
endif()

if(NOT MOSK_SANITIZE_FLAGS_SET)
  set(MOSK_SANITIZE_FLAGS_SET ON)
  add_compile_options(-fsanitize=${MOSK_SANITIZE} -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=${MOSK_SANITIZE})
  return()
endif()

set(MOSK_SANITIZE_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/cmake/sanitize/lsan.supp")
file(READ "${MOSK_SANITIZE_SUPPRESSIONS}" MOSK_LSAN_SUPPRESSIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MOSK_SANITIZE_SUPPRESSIONS}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/sanitize/defaults.cpp.in" "${CMAKE_BINARY_DIR}/generated/sanitize_defaults.cpp"
               @ONLY)
get_property(MOSK_ALL_TARGETS DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${MOSK_ALL_TARGETS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/generated/sanitize_defaults.cpp")
    set_source_files_properties("${CMAKE_BINARY_DIR}/generated/sanitize_defaults.cpp" TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  endif()
endforeach()
