/*
 * Takes the template out of a filed product's JSON text, treating unreadable data as none.
 */
#include "records/filed.h"

namespace mosk::records {

std::optional<FiledProductTemplateSpec> reusable_template_spec(std::string_view data) {
  try {
    return json::read_text<FiledProductData>(data).template_spec;
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace mosk::records
