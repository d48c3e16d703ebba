#pragma once
// The values of custom fields: a product's goal values in
// products.spec_json, an alternative's actual values in
// alternatives.field_values, each one values object (values_object.h). A
// value is set only for a field the product carries (for an alternative:
// its product) and only in the shape the definition's type prescribes; null
// clears it.
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/value.h"

namespace mosk::field_defs::value_store {

// Whose values: a product or an alternative.
struct FieldValueOwner {
  enum Kind { Product, Alternative };
  Kind kind = Product;
  std::string id;
};

// Where the owner's values live, and the product whose fields govern them.
struct FieldValueTarget {
  std::string row_id;
  std::string_view table;   // "products" or "alternatives"
  std::string_view column;  // "spec_json" or "field_values"
  std::string product_id;
};

// AppError Invalid "product not found: ID" / "alternative not found: ID"
// unless the owner is live.
FieldValueTarget resolve_value_target(db::Connection& conn, const FieldValueOwner& owner);
// The owner's stored JSON as it is (any JSON value).
Json get_field_values(db::Connection& conn, const FieldValueOwner& owner);
// Product id → values object of every live product whose object is not
// empty, in ascending id order.
Json all_product_field_values(db::Connection& conn);
// Checks the owner, the live definition (db::NoRowsError), the membership
// and the value's shape before writing; then sets or (null) removes the
// member, stamps the owner's updated_at and logs one "update" row with the
// old and new values as JSON. Returns the values object as written.
Json set_field_value(dispatch::Write& w, const FieldValueOwner& owner, const std::string& field_def_id,
                     const Json& value);

// AppError Invalid with the type's message unless the value fits the type;
// null fits every type. Select values are checked against the choice ids of
// `options`.
void validate_value(std::string_view type, std::string_view options, const Json& value);
// "#RGB" or "#RRGGBB", hex digits in either case.
bool is_hex_color(std::string_view text);
// "https://" or "http://" (lower case), then something that is not blank and
// does not begin with "/".
bool is_http_url(std::string_view text);
// Three ASCII capital letters.
bool is_currency_code(std::string_view text);

}  // namespace mosk::field_defs::value_store
