/*
 * Places custom field definitions, memberships and stored values straight into the tables of the
 * open project. The id that field_def returns is what product_field uses to link the definition to
 * a product; the value helpers replace the stored text as given, without parsing it.
 */
#include "support/fields_builders.h"

namespace mosk::testing {

std::string field_def(ProjectBuilder& b, const FieldDefSpec& spec) {
  // The default id depends on the key alone, so specs sharing a key across scopes need explicit
  // ids.
  const std::string id = spec.id.value_or("fd_test_" + spec.key);
  b.sql("INSERT INTO field_defs (id, scope, key, label, type, unit, options, position, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, 1, ?7, ?7)",
        id, spec.scope, spec.key, spec.type, spec.unit, spec.options, ProjectBuilder::kBuiltAt);
  return id;
}

void product_field(ProjectBuilder& b, const std::string& product_id, const std::string& field_def_id,
                   double position) {
  b.sql("INSERT INTO product_fields (product_id, field_def_id, position) VALUES (?1, ?2, ?3)", product_id,
        field_def_id, position);
}

void product_values(ProjectBuilder& b, const std::string& product_id, const std::string& text) {
  b.sql("UPDATE products SET spec_json = ?1 WHERE id = ?2", text, product_id);
}

void alternative_values(ProjectBuilder& b, const std::string& alternative_id, const std::string& text) {
  b.sql("UPDATE alternatives SET field_values = ?1 WHERE id = ?2", text, alternative_id);
}

}  // namespace mosk::testing
