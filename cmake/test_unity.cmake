# The test program is compiled as a unity build: test sources are joined in
# batches, so the shared headers are parsed and their templates instantiated
# once per batch instead of once per test file. The unnamed namespace is one
# namespace for a whole batch, so a test whose helpers are named like another
# test's keeps them (and its tests) in a namespace named after its path
# (tests/ai/summarize_test.cpp: ai_summarize_test) rather than the unnamed
# one. Sources with definitions of their own compile alone, listed here.
set_target_properties(mosk_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
set(MOSK_TESTS_OUTSIDE_UNITY
  # sources with definitions of their own
  tests/assets/table_test.cpp
  tests/config/version_test.cpp
  tests/drag_out/shipped_icon_test.cpp
  tests/example_project/generated_example_test.cpp
  tests/fonts/shipped_test.cpp)
list(TRANSFORM MOSK_TESTS_OUTSIDE_UNITY PREPEND "${CMAKE_SOURCE_DIR}/")
set_source_files_properties(${MOSK_TESTS_OUTSIDE_UNITY} TARGET_DIRECTORY mosk_tests PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON)
