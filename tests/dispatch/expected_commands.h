#pragma once
// The commands as the design lists them, written out independently of the
// table in src/dispatch, so that a slip in either shows up.
#include <string_view>
#include <utility>

namespace mosk::dispatch::expected {

// Every command by the subsystem that specifies it.
inline constexpr std::pair<int, std::string_view> kBySubsystem[] = {
    {1,
     "__sentry_smoke_panic clipper_pair_answer drag_out_cleanup drag_out_prepare font_delete "
     "fonts_catalog_get fonts_dirs_get fonts_manifest_get fonts_window_take_mode fresh_start_begin "
     "fresh_start_delete_backup fresh_start_restore fresh_start_status library_selection_get "
     "library_selection_set pending_deep_links pending_file_opens print_preview_take_snapshot set_language "
     "settings_file_state settings_get settings_set window_show_system_menu "},
    {3,
     "events_changes_since file_close file_current_path file_new file_open file_save_as "
     "project_print_settings_get project_print_settings_set "},
    {7,
     "budget_targets_get budget_targets_set example_project_available example_project_get_newer "
     "example_project_is_open example_project_open example_project_refresh example_project_seed meta_get "
     "project_country_get project_country_set project_cover_image_set project_default_currency_get "
     "project_default_currency_set project_document_get project_document_set project_fonts_get "
     "project_fonts_set project_get project_goals_enabled_get project_goals_enabled_set "
     "project_hidden_tools_get project_hidden_tools_set project_home_snapshot project_pricing_get "
     "project_pricing_set project_rename project_tool_deadlines project_tool_presence "
     "project_unit_system_get project_unit_system_set recent_clear recent_list recent_remove "
     "recent_resolve_dropped text_presets_get text_presets_save "},
    {8,
     "matrix_rows measure_rows_all measure_rows_create measure_rows_delete measure_rows_list "
     "measure_rows_update product_schemes_get products_count_by_category products_create products_delete "
     "products_duplicate products_link products_list products_list_all products_rename products_reorder "
     "products_unlink products_unlink_from_scheme products_update_field project_deduction_threshold_get "
     "project_deduction_threshold_set "},
    {9,
     "alt_attach_pdfs_from_urls alt_clip_metadata_get alt_clip_metadata_set alt_covers_for_product "
     "alt_document_detach alt_documents_list alt_image_add alt_image_attach alt_image_detach "
     "alt_image_set_main alt_images_list alt_spec_json_set alternatives_create alternatives_delete "
     "alternatives_get_field_values alternatives_list_all alternatives_list_for_product "
     "alternatives_rename alternatives_reorder alternatives_set_chosen alternatives_set_field_value "
     "alternatives_summaries alternatives_update_field attachment_get field_bundles_add_standard "
     "field_def_value_count field_defs_create field_defs_delete field_defs_list "
     "field_defs_set_display_unit field_defs_update product_fields_add product_fields_list "
     "product_fields_list_all product_fields_remove product_fields_reorder product_fields_set_requirement "
     "products_get_field_values products_get_field_values_all products_set_field_value "},
    {10,
     "color_swatch_add color_swatch_delete color_swatch_rename color_swatches_list color_swatches_reorder "
     "ref_format_get ref_format_preview ref_format_set room_order_list room_order_save "
     "room_prefixes_delete room_prefixes_list room_prefixes_set room_rename schemes_create schemes_delete "
     "schemes_delete_preview schemes_get_active schemes_list schemes_list_for_room schemes_rename "
     "schemes_set_active spaces_ancestors spaces_create spaces_delete spaces_descendants spaces_list "
     "spaces_rename spaces_reorder spaces_reparent spaces_set_kind spaces_set_prefix "},
    {11,
     "presentation_asset_store presentation_cell_clear presentation_cell_note_set presentation_cell_set "
     "presentation_cell_status_set presentation_cells_list presentation_group_create "
     "presentation_group_delete presentation_group_delete_preview presentation_group_rename "
     "presentation_group_set_collapsed presentation_groups_list presentation_groups_reorder "
     "presentation_rounds_check_join presentation_rounds_check_keep_apart presentation_rounds_check_list "
     "presentation_set_create presentation_set_delete presentation_set_rename presentation_sets_list "
     "presentation_subject_create presentation_subject_delete presentation_subject_delete_preview "
     "presentation_subject_rename presentation_subject_set_group presentation_subjects_list "
     "presentation_subjects_list_all presentation_subjects_reorder presentation_version_create "
     "presentation_version_delete presentation_version_delete_preview presentation_version_delivered_set "
     "presentation_version_mark_sent presentation_version_money_set presentation_version_rename "
     "presentation_versions_list presentation_versions_reorder presentation_versions_v82_log "
     "presentations_clear_room presentations_create presentations_delete presentations_get_rooms "
     "presentations_list presentations_rename presentations_resolve presentations_set_room "
     "price_approval_create price_approval_current_get price_approval_history_list "
     "project_scheme_get_active project_scheme_set_active rounding_notice_take versions_create "
     "versions_delete versions_list versions_rename versions_set_active "},
    {12,
     "board_export_pdf board_items_bring_to_front board_items_create board_items_delete "
     "board_items_delete_with_children board_items_list board_items_restore board_items_send_to_back "
     "board_items_set_layer board_items_set_parent board_items_set_render_quality board_items_set_rotation "
     "board_items_update_data board_items_update_geometry board_layer_create board_layer_delete "
     "board_layer_rename board_layer_set_locked board_layer_set_visible board_layers_list "
     "board_layers_reorder boards_create boards_delete boards_duplicate boards_list boards_rename "
     "boards_set_background boards_set_render_quality widget_product_exists_batch widget_refresh "
     "widget_snapshot_alternative widget_snapshot_product widget_snapshot_project_summary "
     "widget_snapshot_schedule widget_snapshot_versions "},
    {13,
     "plan_markup_element_create plan_markup_element_delete plan_markup_element_update "
     "plan_markup_elements_list plans_active_version_id plans_asset_store plans_drawing_create "
     "plans_drawing_delete plans_drawing_page_set plans_drawing_pages_list plans_drawings_list "
     "plans_pin_create plans_pin_delete plans_pin_move plans_pin_set_count plans_pinned_quantities "
     "plans_pins_for_product plans_pins_list plans_placed_product_ids plans_version_drawing_attach "
     "plans_version_drawing_get plans_version_drawings_list "},
    {14,
     "schedule_add_calendar_exception schedule_apply_template schedule_capture_baseline schedule_compute "
     "schedule_create_dependency schedule_delete_baseline schedule_delete_dependency "
     "schedule_ensure_default_calendar schedule_get_snapshot schedule_list_templates "
     "schedule_remove_calendar_exception schedule_rename_baseline schedule_rename_item "
     "schedule_set_active_baseline schedule_set_constraint schedule_set_duration "
     "schedule_set_planned_start schedule_set_progress schedule_set_work_week schedule_update_dependency "},
    {15,
     "notes_create notes_delete notes_list notes_update task_fields_create task_fields_delete "
     "task_fields_list task_fields_rename task_fields_reorder task_fields_set_options task_groups_create "
     "task_groups_delete task_groups_list task_groups_rename task_groups_reorder task_groups_set_collapsed "
     "task_lists_create task_lists_delete task_lists_list task_lists_rename task_lists_reorder "
     "task_lists_set_view_config tasks_create tasks_delete tasks_due_or_urgent tasks_list "
     "tasks_move_to_list tasks_rename tasks_reorder tasks_set_assignee_name tasks_set_attachments "
     "tasks_set_done tasks_set_due_date tasks_set_field_value tasks_set_group tasks_set_notes "
     "tasks_set_priority tasks_set_schedule_item tasks_snapshot "},
    {16,
     "byggesak_case_create byggesak_case_date_setting_set_hidden byggesak_case_date_setting_set_value "
     "byggesak_case_date_settings_list byggesak_case_delete byggesak_case_header_list byggesak_case_list "
     "byggesak_case_rename byggesak_case_set_country byggesak_case_set_deadline_inputs "
     "byggesak_case_set_type byggesak_correspondence_attach_file "
     "byggesak_correspondence_attachment_open_path byggesak_correspondence_create "
     "byggesak_correspondence_delete byggesak_correspondence_detach_file byggesak_correspondence_list "
     "byggesak_correspondence_update byggesak_form_values_get byggesak_form_values_set "
     "byggesak_overlay_element_create byggesak_overlay_elements_list byggesak_pdf_form_type_get "
     "byggesak_pdf_form_type_set byggesak_section_list byggesak_slot_attach_file "
     "byggesak_slot_attachment_open_path byggesak_slot_attachments_list byggesak_slot_delete "
     "byggesak_slot_detach byggesak_slot_reorder byggesak_slot_set_applicability "
     "byggesak_slot_set_category byggesak_slot_set_done byggesak_slot_set_notes byggesak_slot_set_status "
     "byggesak_slot_set_type byggesak_write_filled_pdf_temp "},
    {17,
     "byggesak_case_export_bundle byggesak_overlay_element_convert_kind byggesak_overlay_element_delete "
     "byggesak_overlay_element_set_layer byggesak_overlay_element_update "
     "byggesak_overlay_elements_list_shapes byggesak_overlay_layer_create byggesak_overlay_layer_delete "
     "byggesak_overlay_layer_rename byggesak_overlay_layer_set_locked byggesak_overlay_layer_set_printable "
     "byggesak_overlay_layer_set_visible byggesak_overlay_layers_list byggesak_overlay_layers_reorder "
     "byggesak_page_scale_get byggesak_page_scale_set byggesak_section_create byggesak_section_delete "
     "byggesak_section_rename byggesak_section_reorder byggesak_section_set_collapsed "
     "byggesak_section_set_notes byggesak_section_set_summary byggesak_slot_create byggesak_slot_list "
     "byggesak_slot_rename byggesak_template_apply byggesak_template_delete byggesak_template_get "
     "byggesak_template_list byggesak_template_save document_templates_delete document_templates_get "
     "document_templates_list document_templates_save documents_create_for_slot documents_delete "
     "documents_get_for_slot documents_rename documents_set_numbering documents_update_content "
     "file_new_from_template template_delete template_get template_save templates_list "},
    {18,
     "alt_attach_gallery_images alternatives_backfill_from_library byggesak_category_create "
     "byggesak_category_delete byggesak_category_list byggesak_category_rename "
     "byggesak_date_category_create byggesak_date_category_delete byggesak_date_category_list "
     "byggesak_date_category_rename byggesak_date_category_set_note catalog_reuse_alternative "
     "catalog_reuse_product catalog_update_price catalog_update_text_field clip_use_copy_image "
     "filed_assets_create filed_assets_delete filed_assets_list library_catalog_list "
     "library_file_product_template library_image_get library_window_close library_window_open "
     "pins_consume pins_delete pins_gallery_list pins_list pins_set_images pins_update "
     "product_categories_create product_categories_delete product_categories_hidden_builtins "
     "product_categories_list product_categories_merge product_categories_rename "
     "product_categories_set_builtin_hidden products_backfill_to_library "},
    {19,
     "global_search_query global_search_reindex_if_stale pdf_text_cache_missing_hashes "
     "pdf_text_cache_store search_landing_exists search_pdf_backfill_targets search_project "},
    {20,
     "file_read_as_base64 image_cutout_for image_exists image_get image_import image_import_from_data_url "
     "image_render_info image_request_cloud_cutout image_request_cutout image_set_render_preference "
     "images_lone_product_check photo_suggest_note_seen photo_suggest_skip photo_suggest_state "},
    {21,
     "ai_summarize auth_delete_account auth_display_name_state auth_exchange_code auth_first_launch_get "
     "auth_refresh_profile auth_set_display_name auth_sign_in_start auth_sign_out auth_skip_display_name "
     "auth_status clipper_paired_list clipper_unpair feedback_queue_drain feedback_submit "},
    {22,
     "font_download font_load_for_family font_menu_get fonts_window_open learn_force_unlock_all "
     "learn_progress_list learn_progress_set learn_reset_progress print_preview_open "
     "print_preview_render_pdf_bytes print_preview_save_pdf "},
};

// The synchronous commands.
inline constexpr std::string_view kSync =
    "settings_get settings_set settings_file_state set_language library_selection_get "
    "library_selection_set fonts_window_take_mode print_preview_take_snapshot window_show_system_menu "
    "drag_out_prepare drag_out_cleanup fresh_start_begin fresh_start_status fresh_start_restore "
    "fresh_start_delete_backup font_delete fonts_manifest_get fonts_catalog_get fonts_dirs_get "
    "clipper_pair_answer pending_file_opens pending_deep_links __sentry_smoke_panic ";

// Asynchronous commands whose failures are bare texts.
inline constexpr std::string_view kAsyncBareText =
    "file_close file_current_path example_project_available recent_resolve_dropped "
    "alt_attach_pdfs_from_urls board_export_pdf schedule_list_templates byggesak_case_export_bundle "
    "alt_attach_gallery_images library_window_close library_window_open file_read_as_base64 "
    "image_request_cloud_cutout auth_delete_account auth_display_name_state auth_exchange_code "
    "auth_first_launch_get auth_refresh_profile auth_set_display_name auth_sign_in_start auth_sign_out "
    "auth_skip_display_name auth_status clipper_paired_list clipper_unpair feedback_queue_drain "
    "feedback_submit font_download font_load_for_family font_menu_get fonts_window_open "
    "learn_force_unlock_all learn_progress_list learn_progress_set learn_reset_progress "
    "print_preview_open print_preview_render_pdf_bytes print_preview_save_pdf ";

// Commands that receive the application handle.
inline constexpr std::string_view kAppHandle =
    "drag_out_prepare font_delete fonts_catalog_get fonts_dirs_get fonts_manifest_get fresh_start_begin "
    "fresh_start_delete_backup fresh_start_restore fresh_start_status library_selection_set set_language "
    "settings_file_state settings_get settings_set file_close file_new file_open file_save_as "
    "example_project_available example_project_get_newer example_project_open example_project_refresh "
    "example_project_seed project_hidden_tools_set project_rename recent_clear recent_list recent_remove "
    "recent_resolve_dropped presentation_cell_clear presentation_cell_note_set presentation_cell_set "
    "presentation_cell_status_set presentation_group_create presentation_group_delete "
    "presentation_group_rename presentation_groups_reorder presentation_rounds_check_join "
    "presentation_rounds_check_keep_apart presentation_set_create presentation_set_delete "
    "presentation_set_rename presentation_subject_create presentation_subject_delete "
    "presentation_subject_rename presentation_subject_set_group presentation_subjects_reorder "
    "presentation_version_create presentation_version_delete presentation_version_delivered_set "
    "presentation_version_mark_sent presentation_version_money_set presentation_version_rename "
    "presentation_versions_reorder plan_markup_element_create plan_markup_element_delete "
    "plan_markup_element_update plans_drawing_create plans_drawing_delete plans_pin_create "
    "plans_pin_delete plans_pin_move plans_pin_set_count plans_version_drawing_attach "
    "byggesak_form_values_set byggesak_overlay_element_create byggesak_case_export_bundle "
    "byggesak_overlay_element_convert_kind byggesak_overlay_element_delete "
    "byggesak_overlay_element_set_layer byggesak_overlay_element_update byggesak_template_apply "
    "byggesak_template_delete byggesak_template_get byggesak_template_list byggesak_template_save "
    "document_templates_delete document_templates_get document_templates_list document_templates_save "
    "documents_create_for_slot file_new_from_template template_delete template_get template_save "
    "templates_list library_window_close library_window_open pins_consume pins_set_images pins_update "
    "global_search_query image_import image_import_from_data_url image_request_cloud_cutout "
    "image_request_cutout image_set_render_preference auth_delete_account auth_exchange_code "
    "auth_refresh_profile auth_sign_in_start auth_sign_out clipper_paired_list clipper_unpair "
    "feedback_queue_drain feedback_submit font_download font_load_for_family font_menu_get "
    "fonts_window_open learn_force_unlock_all learn_progress_list learn_progress_set learn_reset_progress "
    "print_preview_open print_preview_render_pdf_bytes print_preview_save_pdf ";

// Commands without interface arguments.
inline constexpr std::string_view kNoArgs =
    "__sentry_smoke_panic fonts_catalog_get fonts_dirs_get fonts_manifest_get fonts_window_take_mode "
    "fresh_start_delete_backup fresh_start_restore fresh_start_status library_selection_get "
    "pending_deep_links pending_file_opens print_preview_take_snapshot settings_file_state file_close "
    "file_current_path budget_targets_get example_project_available example_project_is_open "
    "example_project_refresh meta_get project_country_get project_default_currency_get "
    "project_document_get project_fonts_get project_get project_goals_enabled_get "
    "project_hidden_tools_get project_home_snapshot project_pricing_get project_tool_deadlines "
    "project_tool_presence project_unit_system_get recent_clear recent_list text_presets_get matrix_rows "
    "measure_rows_all products_count_by_category products_list products_list_all "
    "project_deduction_threshold_get alternatives_list_all alternatives_summaries product_fields_list_all "
    "products_get_field_values_all color_swatches_list ref_format_get room_order_list room_prefixes_list "
    "schemes_get_active schemes_list spaces_list presentation_sets_list presentation_subjects_list_all "
    "presentation_versions_v82_log presentations_list price_approval_current_get "
    "price_approval_history_list project_scheme_get_active rounding_notice_take versions_list boards_list "
    "widget_snapshot_project_summary plans_active_version_id plans_drawings_list schedule_compute "
    "schedule_ensure_default_calendar schedule_get_snapshot schedule_list_templates notes_list "
    "byggesak_case_header_list byggesak_case_list byggesak_overlay_elements_list_shapes "
    "byggesak_template_list document_templates_list templates_list alternatives_backfill_from_library "
    "byggesak_category_list byggesak_date_category_list library_catalog_list library_window_close "
    "library_window_open pins_list product_categories_hidden_builtins product_categories_list "
    "products_backfill_to_library search_pdf_backfill_targets photo_suggest_note_seen photo_suggest_state "
    "auth_display_name_state auth_first_launch_get auth_refresh_profile auth_sign_in_start auth_sign_out "
    "auth_skip_display_name auth_status clipper_paired_list feedback_queue_drain learn_progress_list "
    "learn_reset_progress ";

}  // namespace mosk::dispatch::expected
