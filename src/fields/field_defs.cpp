/*
 * Checks, stores and reads the definitions in field_defs. Creating one turns the label into a key,
 * finds a free variant in the scope, picks a position, inserts the row and reads it back for the
 * reply. An update first loads the stored type and unit, because these decide which options are
 * valid and whether stored values need converting, and then writes just the columns that were
 * sent. Reads of whole definitions share one column order and one row reader, and they skip rows
 * with deleted_at set, which is all that deletion does.
 */
#include "fields/field_defs.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "fields/unit_convert.h"
#include "fields/value_store.h"
#include "categories/product_categories.h"
#include "products/quantities.h"
#include "tasks/checks.h"
#include "tasks/fields.h"
#include "util/ids.h"

namespace mosk::field_defs {

namespace {

// Must keep the same order as FIELD_DEF_COLUMNS and field_def_from_row, since the reader goes by
// position and not by name. This copy exists as separate names so that each can take a table
// prefix in a join, where a bare "position" would be ambiguous.
constexpr std::array<std::string_view, 13> kColumnNames = {
    "id",       "scope",         "key",      "label",      "type",       "unit",        "options",
    "goal_bearing", "tolerance_pct", "position", "created_at", "updated_at", "display_unit"};

// The refusal text in check_display_unit spells these out again, so the two must change together.
constexpr std::array<std::string_view, 5> kDisplayUnits = {"mm", "cm", "m", "in", "ft"};

// Must throw: update_field_def dereferences its looked-up row straight after calling this for a
// missing one.
[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("field def not found: " + id); }

bool is_live(db::Connection& conn, const std::string& id) {
  return rules::row_exists(conn, "SELECT 1 FROM field_defs WHERE id = ?1 AND deleted_at IS NULL", id);
}

void validate_formula(const Json& options) {
  // The string test has to come before get_ref, which throws its own type error on any other kind
  // of Json value.
  auto formula = options.find("formula");
  if (formula == options.end() || !formula->is_string() || rules::is_blank(formula->get_ref<const std::string&>()))
    throw AppError::invalid("formula options must have a non-empty 'formula' string");
  auto unit = options.find("resultUnit");
  // A missing or null unit is accepted, and resultType is then not looked at.
  if (unit == options.end() || unit->is_null()) return;
  if (!unit->is_string()) throw AppError::invalid("formula resultUnit must be a string");
  const auto& text = unit->get_ref<const std::string&>();
  auto result_type = options.find("resultType");
  // A resultType that is not a string simply compares unequal and falls through to the unit check.
  // With "money", a resultUnit of "mm" is refused because a currency code has three letters;
  // without it the text must be a token unit_dimension knows.
  if (result_type != options.end() && *result_type == "money") {
    if (!value_store::is_currency_code(text))
      throw AppError::invalid("'" + text + "' is not a valid 3-letter currency code for a money formula resultUnit");
  } else if (!quantities::unit_dimension(text)) {
    throw AppError::invalid("'" + text + "' is not a known unit token for formula resultUnit");
  }
}

std::string dimension_text(const std::optional<quantities::UnitGroup>& group) {
  return group ? std::string(quantities::dimension_name(*group)) : "unknown";
}

// A number field's unit moves within its dimension by converting every
// stored value first; a move to another dimension (or from an unknown unit)
// is refused. Other types, a missing stored unit, a cleared unit or the same
// text change only the column.
void convert_for_unit_change(db::Connection& conn, const std::string& id, const std::string& type,
                             const std::optional<std::string>& old_unit,
                             const json::Tristate<std::string>& new_unit) {
  // has_value() is false both for a unit that was not sent and for an explicit null, so
  // new_unit.value is read only when there is a text in it.
  if (type != "number" || !new_unit.has_value() || !old_unit || *old_unit == new_unit.value) return;
  const auto from = quantities::unit_dimension(*old_unit);
  const auto to = quantities::unit_dimension(new_unit.value);
  // Both units must be known. Even a change between two unknown tokens is refused, with "unknown
  // vs unknown" in the message, since nothing says how to convert them.
  if (!from || !to || *from != *to)
    throw AppError::invalid("cannot change unit from '" + *old_unit + "' to '" + new_unit.value +
                            "': different unit dimensions (" + dimension_text(from) + " vs " + dimension_text(to) +
                            ")");
  // The numbers and the unit column must change in the same write: for mm to cm a stored 25
  // becomes 2.5, and it would be misread if the column still said mm.
  unit_convert::convert_stored_values(conn, id, *old_unit, new_unit.value);
}

}  // namespace

std::string free_key(db::Connection& conn, std::string_view scope, const std::string& base) {
  auto taken = [&](const std::string& key) {
    return rules::row_exists(conn, "SELECT 1 FROM field_defs WHERE scope = ?1 AND key = ?2 AND deleted_at IS NULL",
                             scope, key);
  };
  std::string key = base;
  // Tries the bare key first and then counts up from 2: with "width" and "width_2" live in the
  // scope, the result is "width_3". Deleted rows do not match the query, so their keys can be used
  // again.
  for (int suffix = 2; taken(key); ++suffix) key = base + "_" + std::to_string(suffix);
  return key;
}

std::string prefixed_columns(std::string_view prefix) {
  std::string out;
  for (auto name : kColumnNames) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += name;
  }
  return out;
}

FieldDef field_def_from_row(const db::Statement& st, int first) {
  const int c = first;
  // All offsets are relative to `first`. The membership query passes 5, which puts the id in
  // column 5 and the display unit in column 17. Unit, tolerance and display unit may be NULL and
  // need the optional getters.
  return FieldDef{st.get_text(c),           st.get_text(c + 1),        st.get_text(c + 2),
                  st.get_text(c + 3),       st.get_text(c + 4),        st.get_opt_text(c + 5),
                  st.get_text(c + 6),       st.get_bool(c + 7),        st.get_opt_double(c + 8),
                  st.get_double(c + 9),     st.get_text(c + 10),       st.get_text(c + 11),
                  st.get_opt_text(c + 12)};
}

FieldDef load_field_def(db::Connection& conn, std::string_view id) {
  return db::query_row(
      conn, "SELECT " FIELD_DEF_COLUMNS " FROM field_defs WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) { return field_def_from_row(st); }, id);
}

std::string slugify(std::string_view label) {
  std::string slug = tasks::fields::slug_from_label(label);
  // A label such as "3D fit" gives "3d_fit" and becomes "f_3d_fit". front() relies on
  // slug_from_label returning at least one character.
  if (slug.front() >= '0' && slug.front() <= '9') slug.insert(0, "f_");
  return slug;
}

void validate_scope(std::string_view scope) {
  if (scope == "core" || product_categories::is_valid_category_id(scope)) return;
  throw AppError::invalid("scope must be 'core' or one of: " + rules::joined(product_categories::kBuiltinSlugs));
}

void validate_options(std::string_view type, std::string_view options) {
  // The object and select rules are those of task fields.
  tasks::fields::validate_field_options(type, options);
  // The shared check has already accepted the text as a JSON object, so the second parse and the
  // lookups in validate_formula start from an object.
  if (type == "formula") validate_formula(json::parse(options));
}

std::vector<FieldDef> list_field_defs(db::Connection& conn, std::string_view scope, bool include_core) {
  constexpr const char* kSql =
      "SELECT " FIELD_DEF_COLUMNS " FROM field_defs WHERE scope = ?1 AND deleted_at IS NULL"
      " ORDER BY position ASC, created_at ASC";
  auto read = [](const db::Statement& st) { return field_def_from_row(st); };
  std::vector<FieldDef> out;
  // The two groups are sorted separately, so core fields at 1 and 5 both come before a scope field
  // at 2. Without the "core" test, asking for the core scope would list its fields twice.
  if (include_core && scope != "core") out = db::query_rows(conn, kSql, read, "core");
  for (auto& def : db::query_rows(conn, kSql, read, scope)) out.push_back(std::move(def));
  return out;
}

void check_new_field_def(NewFieldDef& def) {
  def.label = rules::require_name(def.label, "field label cannot be empty");
  validate_scope(def.scope);
  rules::require_in_set(kAllowedFieldTypes, def.type, "field type must be one of: ");
  // Comes after the type check because the default depends on the type. From here on options is
  // set, and a default goes through the same validation as options that were sent.
  if (!def.options) def.options = tasks::fields::default_options(def.type);
  validate_options(def.type, *def.options);
}

FieldDef create_field_def(dispatch::Write& w, const NewFieldDef& def) {
  const std::string id = new_uuid();
  const std::string key = free_key(w.conn, def.scope, slugify(def.label));
  const double position = rules::next_position_or_first(w.conn, "field_defs", "scope = ?1", def.scope);
  // ?11 is bound once and fills both timestamps, so a new row has equal created_at and updated_at.
  // display_unit is not named and takes the column's default.
  w.conn.execute(
      "INSERT INTO field_defs (id, scope, key, label, type, unit, options, goal_bearing, tolerance_pct, position,"
      " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
      id, def.scope, key, def.label, def.type, def.unit, *def.options, def.goal_bearing, def.tolerance_pct, position,
      w.now());
  w.log("field_defs", id, "insert");
  return load_field_def(w.conn, id);
}

FieldDef update_field_def(dispatch::Write& w, const std::string& id, const FieldDefChanges& changes) {
  using Stored = std::pair<std::string, std::optional<std::string>>;
  const auto stored = rules::find_row(
      w.conn, "SELECT type, unit FROM field_defs WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return Stored{st.get_text(0), st.get_opt_text(1)};
      },
      id);
  if (!stored) not_found(id);
  const auto& [type, unit] = *stored;
  // Checked against the stored type, as FieldDefChanges cannot carry one.
  if (changes.options) validate_options(type, *changes.options);
  // Runs before any column is written, so a refused unit change leaves the definition as it was.
  convert_for_unit_change(w.conn, id, type, unit, changes.clearable.unit);

  // Each statement passed in must use ?1 for the value, ?2 for the time and ?3 for the id.
  auto set = [&](const char* sql, const auto& value) { w.conn.execute(sql, value, w.now(), id); };
  if (changes.label) set("UPDATE field_defs SET label = ?1, updated_at = ?2 WHERE id = ?3", *changes.label);
  const auto& new_unit = changes.clearable.unit;
  // Three cases: not sent leaves the column, null writes NULL, and a text replaces the unit. The
  // tolerance below works the same way.
  if (!new_unit.absent())
    set("UPDATE field_defs SET unit = ?1, updated_at = ?2 WHERE id = ?3",
        new_unit.has_value() ? std::optional(new_unit.value) : std::nullopt);
  if (changes.options) set("UPDATE field_defs SET options = ?1, updated_at = ?2 WHERE id = ?3", *changes.options);
  if (changes.goal_bearing)
    set("UPDATE field_defs SET goal_bearing = ?1, updated_at = ?2 WHERE id = ?3", *changes.goal_bearing);
  // Other rows are not renumbered. As positions are doubles, 1.5 places a field between those at 1
  // and 2.
  if (changes.position) set("UPDATE field_defs SET position = ?1, updated_at = ?2 WHERE id = ?3", *changes.position);
  const auto& tolerance = changes.clearable.tolerance_pct;
  if (!tolerance.absent())
    set("UPDATE field_defs SET tolerance_pct = ?1, updated_at = ?2 WHERE id = ?3",
        tolerance.has_value() ? std::optional(tolerance.value) : std::nullopt);
  w.log("field_defs", id, "update");
  return load_field_def(w.conn, id);
}

void delete_field_def(dispatch::Write& w, const std::string& id) {
  // The UPDATE below has no deleted_at condition, so without this test a second delete would move
  // the deletion time and log another row.
  if (!is_live(w.conn, id)) not_found(id);
  w.conn.execute("UPDATE field_defs SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("field_defs", id, "delete");
}

void check_display_unit(const std::optional<std::string>& unit) {
  if (unit && !rules::in_set(kDisplayUnits, *unit))
    throw AppError::invalid("display_unit must be one of mm, cm, m, in, ft, or null");
}

FieldDef set_display_unit(db::Connection& conn, const std::string& id, const std::optional<std::string>& unit,
                          std::string_view now) {
  // The row count doubles as the existence test: zero means the id is unknown or deleted. Only the
  // display unit changes; the unit column and the stored values stay, so nothing is converted.
  if (conn.execute("UPDATE field_defs SET display_unit = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                   unit, now, id) == 0)
    throw AppError::invalid("no field_def " + id);
  return load_field_def(conn, id);
}

}  // namespace mosk::field_defs
