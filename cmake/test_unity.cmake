# The test program is compiled as a unity build: test sources are joined in
# batches, so the shared headers are parsed and their templates instantiated
# once per batch instead of once per test file. A source that defines, in its
# unnamed namespace or at file scope, a helper named like one in another test
# (or that opens a namespace with `using namespace`, or defines a macro) is
# compiled on its own, listed here, rather than renamed.
set_target_properties(mosk_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
set(MOSK_TESTS_OUTSIDE_UNITY
  tests/ai/summarize_test.cpp
  tests/app/app_commands_bridge_test.cpp
  tests/app/shell_calls_test.cpp
  tests/app/startup_test.cpp
  tests/app/window_events_test.cpp
  tests/auth/account_commands_test.cpp
  tests/auth/clip_poller_test.cpp
  tests/auth/session_test.cpp
  tests/byggesak/overlays/layer_routines_test.cpp
  tests/clip_cloud/paired_browsers_test.cpp
  tests/clip_cloud/requests_test.cpp
  tests/db/code_steps_test.cpp
  tests/db/project_conn_test.cpp
  tests/db/schema_history_test.cpp
  tests/db/schema_steps_test.cpp
  tests/dispatch/write_test.cpp
  tests/example_project/example_project_test.cpp
  tests/feedback/feedback_test.cpp
  tests/fields/bundles_test.cpp
  tests/fields/field_defs_test.cpp
  tests/fields/membership_test.cpp
  tests/fields/value_store_test.cpp
  tests/fonts/download_test.cpp
  tests/fresh_start/fresh_start_test.cpp
  tests/images/codec_test.cpp
  tests/images/cutout/cloud_test.cpp
  tests/images/cutout/session_test.cpp
  tests/images/store_commands_test.cpp
  tests/json/messages_test.cpp
  tests/json/records_test.cpp
  tests/library/images_test.cpp
  tests/library/permit_categories_test.cpp
  tests/plans/pins_test.cpp
  tests/platform/credentials_test.cpp
  tests/platform/http_bridge_test.cpp
  tests/platform/serve_limits_test.cpp
  tests/presentations/presentations_test.cpp
  tests/products/field_update_test.cpp
  tests/project/print_settings_test.cpp
  tests/project/project_store_test.cpp
  tests/project/settings_commands_test.cpp
  tests/project_files/file_bridge_test.cpp
  tests/records/due_order_test.cpp
  tests/records/fonts_test.cpp
  tests/records/money_test.cpp
  tests/records/permits_tasks_test.cpp
  tests/records/print_settings_test.cpp
  tests/records/recent_entry_test.cpp
  tests/records/ref_document_test.cpp
  tests/records/search_rows_test.cpp
  tests/records/snapshots_test.cpp
  tests/records/templates_test.cpp
  tests/records/write_test.cpp
  tests/schedule/baselines_test.cpp
  tests/schedule/calendars_test.cpp
  tests/schedule/cpm_differential_test.cpp
  tests/schedule/cpm_test.cpp
  tests/schedule/dependencies_test.cpp
  tests/schedule/items_test.cpp
  tests/schedule/templates_test.cpp
  tests/schedule/work_calendar_test.cpp
  tests/schemes/schemes_test.cpp
  tests/spaces/room_codes/commands_test.cpp
  tests/spaces/tree_test.cpp
  tests/supabase/client_test.cpp
  tests/swatches/swatches_test.cpp
  tests/tasks/attributes_test.cpp
  tests/tasks/field_values_test.cpp
  tests/tasks/fields_test.cpp
  tests/tasks/groups_test.cpp
  tests/tasks/lists_test.cpp
  tests/tasks/overhead/notes_test.cpp
  tests/tasks/snapshot_test.cpp
  tests/tasks/tasks_test.cpp
  tests/util/http_client_test.cpp
  # sources with definitions of their own
  tests/assets/table_test.cpp
  tests/config/version_test.cpp
  tests/example_project/generated_example_test.cpp)
list(TRANSFORM MOSK_TESTS_OUTSIDE_UNITY PREPEND "${CMAKE_SOURCE_DIR}/")
set_source_files_properties(${MOSK_TESTS_OUTSIDE_UNITY} TARGET_DIRECTORY mosk_tests PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON)
