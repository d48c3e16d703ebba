#pragma once
// Custom field definitions: the technical properties products and
// alternatives carry beyond their fixed columns. A definition has a scope
// ("core" or a product category key), a key made from its label and unique
// among the live definitions of its scope, a type from a closed list, an
// optional free unit token and options shaped by the type. Values live in the
// products' and alternatives' value objects, keyed by the definition's id
// (value_store.h); which definitions a product carries is its membership
// (membership.h).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "records/alternatives.h"
#include "records/arguments.h"

namespace mosk::field_defs {

using records::FieldDef;

// The fourteen field types, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 14> kAllowedFieldTypes = {
    "text",         "long_text", "number", "dimension", "single_select", "multi_select", "boolean",
    "date",         "money",     "color",  "material",  "url",           "certification", "formula"};

// The 13 columns every read of a definition uses, in FieldDef's order.
#define FIELD_DEF_COLUMNS                                                                                   \
  "id, scope, key, label, type, unit, options, goal_bearing, tolerance_pct, position, created_at, updated_at, " \
  "display_unit"

// The 13 columns, each preceded by `prefix` ("fd."), joined with ", ".
std::string prefixed_columns(std::string_view prefix);
// The definition in the 13 columns starting at column `first`.
FieldDef field_def_from_row(const db::Statement& st, int first = 0);
// The live definition; db::NoRowsError when there is none or it is deleted.
FieldDef load_field_def(db::Connection& conn, std::string_view id);

// The key a label gives: full Unicode lower-casing, ASCII letters and digits
// kept, every run of anything else one "_" between kept characters; "field"
// when nothing is kept; "f_" in front when it would begin with a digit.
std::string slugify(std::string_view label);

// `base`, or `base` followed by _2, _3 ... : the first key no live
// definition of the scope holds. A failing lookup counts as free; the unique
// index then has the last word.
std::string free_key(db::Connection& conn, std::string_view scope, const std::string& base);

// AppError Invalid "scope must be 'core' or one of: <22 slugs>" unless the
// scope is "core" or a product category id.
void validate_scope(std::string_view scope);
// The options must be a JSON object; the two select types need a "choices"
// array of {id, label} strings; a formula needs a non-blank "formula" and,
// when it has a "resultUnit", a currency code (resultType "money") or a
// known unit token. AppError Invalid with the fixed texts otherwise.
void validate_options(std::string_view type, std::string_view options);

// The live definitions of `scope` by position then creation, the live core
// definitions first when `include_core` and the scope is not "core".
std::vector<FieldDef> list_field_defs(db::Connection& conn, std::string_view scope, bool include_core);

struct NewFieldDef {
  std::string scope;
  std::string label;  // as sent; trimmed here
  std::string type;
  std::optional<std::string> unit;
  std::optional<std::string> options;  // none: the type's default
  bool goal_bearing = false;
  std::optional<double> tolerance_pct;
};
// Trims the label and checks it, the scope, the type and the options (none:
// the type's default is filled in), in that order; needs no connection, so
// the command runs it before taking the lock.
void check_new_field_def(NewFieldDef& def);
// A checked definition, after the scope's last live one, with the label's
// key made unique in the scope (base, base_2, base_3 ...); one "insert" row.
FieldDef create_field_def(dispatch::Write& w, const NewFieldDef& def);

struct FieldDefChanges {
  std::optional<std::string> label;
  records::FieldDefClearable clearable;
  std::optional<std::string> options;
  std::optional<bool> goal_bearing;
  std::optional<double> position;
};
// Writes the given columns (the key and type never change). A number field
// whose unit changes within one dimension has its stored values converted
// first; across dimensions the change is refused. One "update" row always.
FieldDef update_field_def(dispatch::Write& w, const std::string& id, const FieldDefChanges& changes);
// Soft-deletes a live definition, which frees its key; memberships and
// stored values stay. One "delete" row.
void delete_field_def(dispatch::Write& w, const std::string& id);
// Sets or clears the display unit (mm, cm, m, in, ft); nothing logged.
FieldDef set_display_unit(db::Connection& conn, const std::string& id, const std::optional<std::string>& unit,
                          std::string_view now);
// AppError Invalid unless the unit is none or one of the five length units.
void check_display_unit(const std::optional<std::string>& unit);

}  // namespace mosk::field_defs
