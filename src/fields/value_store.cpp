/*
 * Reads, checks and writes the custom field values of products and alternatives. An owner is first
 * resolved to a target, which names the table, column and row holding the values and the product
 * whose field list governs them; reading and writing then share one path for both kinds. A write
 * passes the membership check and the type's shape check before the stored object is read,
 * changed, sorted and written back, with a log entry last. Checks report failure by throwing
 * through refuse, so code after a check can rely on it having passed.
 */
#include "fields/value_store.h"

#include <set>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "fields/field_defs.h"
#include "fields/membership.h"
#include "fields/values_object.h"
#include "json/writer.h"
#include "tasks/checks.h"
#include "tasks/fields.h"
#include "util/time.h"

namespace mosk::field_defs::value_store {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw AppError::invalid(message); }

bool is_date_text(const std::string& text) { return parse_ymd(text) || parse_rfc3339(text); }

// Absent and wrongly typed members both give nullptr, so a caller can cover them with one message.
// The pointer leads into `object` and holds only while that object lives unchanged.
const std::string* find_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

const Json* find_number(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? &*it : nullptr;
}

// An optional member of a certification: absent or null passes; otherwise a
// string that `test` accepts.
void check_optional_member(const Json& object, std::string_view key, bool (*test)(const std::string&),
                           const std::string& must_be) {
  // The tests run from the loosest to the strictest: get_ref needs the value to be a string, so
  // the type check has to come before `test` is called.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  const std::string name = "certification " + std::string(key);
  if (!it->is_string()) refuse(name + " must be a string");
  if (!test(it->get_ref<const std::string&>())) refuse(name + " must " + must_be);
}

// The validators take a pointer to a function of const std::string&, a type that is_http_url with
// its string_view parameter does not match; this wrapper bridges the two, as is_color_text does
// for is_hex_color.
bool is_url_text(const std::string& text) { return is_http_url(text); }

void validate_dimension(const Json& value) {
  if (!value.is_object()) refuse("dimension value must be an object {value, unit}");
  const Json* number = find_number(value, "value");
  const std::string* unit = find_string(value, "unit");
  // The null tests come first because the unit is dereferenced for the blank check. The unit's
  // text is not compared with a list here.
  if (!number || !unit || rules::is_blank(*unit))
    refuse("dimension value needs a numeric 'value' and a non-empty string 'unit'");
  // Zero passes; only values below it, such as -0.5, are refused. Members other than value and
  // unit are ignored.
  if (number->get<double>() < 0) refuse("dimension value must not be negative");
}

void validate_money(const Json& value) {
  if (!value.is_object()) refuse("money value must be an object {amount, currency}");
  const Json* amount = find_number(value, "amount");
  const std::string* currency = find_string(value, "currency");
  // The pointer tests guard the dereference of currency. "USD" passes, while "usd" and "US" fail
  // with the same message as a missing code.
  if (!amount || !currency || !is_currency_code(*currency))
    refuse("money value needs a numeric 'amount' and a 3-letter uppercase 'currency' code");
  if (amount->get<double>() < 0) refuse("money amount must not be negative");
}

void validate_certification(const Json& value) {
  if (!value.is_object()) refuse("certification value must be an object {label, doc_url?, expiry?}");
  const std::string* label = find_string(value, "label");
  if (!label || rules::is_blank(*label)) refuse("certification value needs a non-empty string 'label'");
  check_optional_member(value, "doc_url", is_url_text, "start with http:// or https:// and have a host");
  check_optional_member(value, "expiry", is_date_text, "be YYYY-MM-DD or RFC 3339");
}

void validate_multi_select(const Json& value, std::string_view options) {
  if (!value.is_array()) refuse("multi_select value must be an array of choice ids");
  // Built once, before the loop, so each entry costs a set lookup and the options are not read
  // again. An empty array passes, since there is no entry to refuse.
  const std::set<std::string> ids = tasks::fields::choice_id_set(options);
  for (const auto& entry : value) {
    if (!entry.is_string()) refuse("multi_select entries must be choice id strings");
    const auto& id = entry.get_ref<const std::string&>();
    if (!ids.contains(id)) refuse("'" + id + "' is not a choice id of this multi_select field");
  }
}

// A string value that `test` must accept.
void validate_text(const Json& value, std::string_view type, bool (*test)(const std::string&),
                   const std::string& must_be) {
  if (!value.is_string()) refuse(std::string(type) + " value must be a string");
  // A null `test` means that any string will do, the empty one included; text, long_text and
  // material use it so.
  if (test && !test(value.get_ref<const std::string&>())) refuse(std::string(type) + " value must " + must_be);
}

bool is_color_text(const std::string& text) { return is_hex_color(text); }

// Filters on deleted_at again, so a row deleted since its target was resolved is not read. Table
// and column are joined into the SQL because SQLite binds values, not identifiers.
std::string stored_text(db::Connection& conn, const FieldValueTarget& target) {
  // The table and column come from resolve_value_target's constants.
  return conn.query_text("SELECT " + std::string(target.column) + " FROM " + std::string(target.table) +
                             " WHERE id = ?1 AND deleted_at IS NULL",
                         target.row_id);
}

}  // namespace

bool is_hex_color(std::string_view text) {
  // The length test comes first because front() on an empty view is undefined. "#a1F" has 4
  // characters and "#a1b2C3" has 7; "#12345" has 6 and is refused.
  if ((text.size() != 4 && text.size() != 7) || text.front() != '#') return false;
  for (char c : text.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool is_http_url(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("https://")) {
    rest = text.substr(8);
  } else if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else {
    return false;
  }
  return !rules::is_blank(rest) && !rest.starts_with('/');
}

// Tests the form alone, not a list of currencies: "ABC" passes as "EUR" does. The range comparison
// does not depend on the locale.
bool is_currency_code(std::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

void validate_value(std::string_view type, std::string_view options, const Json& value) {
  // Null is let through before the type is looked at, so a stored value can be cleared whatever
  // the type, even for formula, which refuses every other value.
  if (value.is_null()) return;
  if (type == "text" || type == "long_text" || type == "material") {
    validate_text(value, type, nullptr, "");
  } else if (type == "number") {
    if (!value.is_number()) refuse("number value must be a number");
  } else if (type == "boolean") {
    if (!value.is_boolean()) refuse("boolean value must be a boolean");
  } else if (type == "date") {
    validate_text(value, type, is_date_text, "be YYYY-MM-DD or RFC 3339");
  } else if (type == "color") {
    validate_text(value, type, is_color_text, "be a hex color, e.g. #RRGGBB or #RGB");
  } else if (type == "url") {
    validate_text(value, type, is_url_text, "start with http:// or https:// and have a host");
  } else if (type == "dimension") {
    validate_dimension(value);
  } else if (type == "money") {
    validate_money(value);
  } else if (type == "certification") {
    validate_certification(value);
  } else if (type == "single_select") {
    if (!value.is_string()) refuse("single_select value must be a choice id string");
    const auto& id = value.get_ref<const std::string&>();
    if (!tasks::fields::choices_contain_id(options, id))
      refuse("'" + id + "' is not a choice id of this single_select field");
  } else if (type == "multi_select") {
    validate_multi_select(value, options);
  } else if (type == "formula") {
    refuse("formula fields are computed, not set");
  } else {
    // A type name added to definitions needs its own branch above; until then its non-null values
    // are refused rather than stored unchecked.
    refuse("cannot validate value for unknown field type '" + std::string(type) + "'");
  }
}

// Both branches fill table and column from string literals, which last as long as the program, so
// the target's string_views cannot dangle. An alternative takes product_id from its row, because
// field membership is kept per product.
FieldValueTarget resolve_value_target(db::Connection& conn, const FieldValueOwner& owner) {
  if (owner.kind == FieldValueOwner::Product) {
    membership::require_product(conn, owner.id);
    return {owner.id, "products", "spec_json", owner.id};
  }
  auto product_id =
      rules::find_text(conn, "SELECT product_id FROM alternatives WHERE id = ?1 AND deleted_at IS NULL", owner.id);
  if (!product_id) refuse("alternative not found: " + owner.id);
  return {owner.id, "alternatives", "field_values", std::move(*product_id)};
}

Json get_field_values(db::Connection& conn, const FieldValueOwner& owner) {
  const auto target = resolve_value_target(conn, owner);
  std::string text;
  try {
    text = stored_text(conn, target);
  } catch (const db::SqliteError&) {
    refuse(std::string(target.table) + " row not found: " + target.row_id);
  }
  // Uses the lenient reader, so a stored array or number is handed back as it is; set_field_value
  // insists on an object.
  return read_stored_json(text, target.table, target.column, target.row_id);
}

Json all_product_field_values(db::Connection& conn) {
  Json out = Json::object();
  auto st = conn.prepare("SELECT id, spec_json FROM products WHERE deleted_at IS NULL ORDER BY id");
  while (st.step()) {
    std::string id = st.get_text(0);
    // The id must still be intact here, as it goes into the error text; it is moved from only at
    // the end of the loop body. One row with unreadable text fails the whole call.
    Json values = read_stored_json(st.get_text(1), "products", "spec_json", id);
    // Drops only {}. JSON that is not an object, even an empty array, stays in the result.
    if (values.is_object() && values.empty()) continue;
    out[std::move(id)] = std::move(values);
  }
  return out;
}

Json set_field_value(dispatch::Write& w, const FieldValueOwner& owner, const std::string& field_def_id,
                     const Json& value) {
  const auto target = resolve_value_target(w.conn, owner);
  const FieldDef def = load_field_def(w.conn, field_def_id);
  // Asks about target.product_id, not the owner's id, so that an alternative is checked against
  // its product's fields.
  if (!rules::row_exists(w.conn, "SELECT 1 FROM product_fields WHERE product_id = ?1 AND field_def_id = ?2",
                         target.product_id, field_def_id))
    refuse("field_def " + field_def_id + " is not a member of product " + target.product_id);
  validate_value(def.type, def.options, value);

  Json values = read_values_object(stored_text(w.conn, target), target.table, target.column, target.row_id);
  auto old = values.find(field_def_id);
  // Taken as text now, because erasing or inserting below may invalidate `old`. A field without a
  // value logs as "null", just as a cleared one does.
  const std::string old_text = old == values.end() ? "null" : dispatch::compact_json(*old);
  if (value.is_null()) {
    // Clearing a field that has no value erases nothing, yet the row is still written, stamped and
    // logged as null to null.
    values.erase(field_def_id);
  } else {
    values[field_def_id] = value;
  }
  // Sorts the object itself rather than a copy, so the value returned has the same member order as
  // the text stored.
  json::sort_keys(values);
  const std::string text = dispatch::compact_json(values);
  w.conn.execute("UPDATE " + std::string(target.table) + " SET " + std::string(target.column) +
                     " = ?1, updated_at = ?2 WHERE id = ?3",
                 text, w.now(), target.row_id);
  // values_text sorts the new value's own members as well: {"value":5,"unit":"cm"} is logged as
  // {"unit":"cm","value":5}.
  w.log(target.table, target.row_id, "update", field_def_id, old_text, values_text(value));
  return values;
}

}  // namespace mosk::field_defs::value_store
