#pragma once
// The product commands: products_list, products_list_all, products_create,
// products_rename, products_delete, products_reorder, products_link,
// products_unlink_from_scheme, products_unlink, product_schemes_get,
// products_count_by_category, products_update_field, products_duplicate,
// measure_rows_list, measure_rows_all, measure_rows_create,
// measure_rows_update, measure_rows_delete, project_deduction_threshold_get,
// project_deduction_threshold_set, matrix_rows.
#include <span>

#include "dispatch/command.h"

namespace mosk::products {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::products
