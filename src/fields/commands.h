#pragma once
// The custom field commands: field_defs_list, field_defs_create,
// field_defs_update, field_defs_delete, field_defs_set_display_unit,
// field_def_value_count, field_bundles_add_standard, product_fields_list,
// product_fields_list_all, product_fields_add, product_fields_remove,
// product_fields_reorder, product_fields_set_requirement,
// products_get_field_values, alternatives_get_field_values,
// products_get_field_values_all, products_set_field_value,
// alternatives_set_field_value.
#include <span>

#include "dispatch/command.h"

namespace mosk::field_defs {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::field_defs
