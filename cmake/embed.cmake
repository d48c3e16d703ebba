# mosk_embed(TARGET NAME VAR FILES...) turns text files into a generated
# C++ source holding them as string literals, keyed by file name, so the
# program carries them without reading the source tree at run time.
function(mosk_embed target name)
  set(out "${CMAKE_BINARY_DIR}/generated/embedded_${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAME=${name} "-DFILES=${ARGN}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${ARGN} "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
