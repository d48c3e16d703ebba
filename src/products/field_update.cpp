/*
 * Changes one column of one product from a JSON value. update_product_field finds the name in a
 * closed table, turns the value into what the column stores or refuses it, reads the old value,
 * writes the new one and logs both. Old state has to be read before the UPDATE, and for a room
 * that includes the old room and effective scheme. A room change then brings the space link, a
 * purely numeric code and the room's scheme in line, and ends in relink_schemes_for_room, which
 * moves the product's scheme link within the active presentation.
 */
#include "products/field_update.h"

#include <algorithm>
#include <cmath>

#include "schemes/effective_scheme.h"
#include "db/change_log.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "categories/product_categories.h"
#include "spaces/room_codes/ref_codes.h"
#include "products/room_schemes.h"
#include "spaces/tree.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::products::field_update {

namespace {

// How the column's old value is logged.
enum class Column { Text, Real, Flag };

struct Field {
  std::string_view name;
  Column column;
};

// The only columns a caller can change. A name added here also needs its rule in stored_value, or
// it falls through to the number check at the end there; its Column decides how old_value_json
// reads the old value.
constexpr Field kFields[] = {
    {"room", Column::Text},
    {"status", Column::Text},
    {"ref_code", Column::Text},
    {"category", Column::Text},
    {"image_hash", Column::Text},
    {"demand_qty", Column::Real},
    {"demand_unit", Column::Text},
    {"waste_factor_pct", Column::Real},
    {"target_width", Column::Real},
    {"target_height", Column::Real},
    {"target_dim_unit", Column::Text},
    {"ai_summary", Column::Text},
    {"summary_edited", Column::Flag},
    {"installation_pattern", Column::Text},
    {"goal_enabled", Column::Flag},
    {"budget_goal_amount", Column::Real},
    {"budget_goal_basis", Column::Text},
    {"budget_goal_incl_vat", Column::Flag},
    {"requirement_note", Column::Text},
    {"quantity_mode", Column::Text},
    {"or_equivalent", Column::Flag},
    {"ceiling_height_mm", Column::Real},
    {"wallpaper_trim_mm", Column::Real},
    {"deduction_limit_m2", Column::Real},
};

// Points into the constant table, so the result stays valid; null means the field is not
// updatable.
const Field* find_field(std::string_view name) {
  for (const Field& f : kFields)
    if (f.name == name) return &f;
  return nullptr;
}

[[noreturn]] void refuse(std::string message) { throw AppError::invalid(std::move(message)); }

constexpr std::string_view kStatuses[] = {"draft", "in_review", "chosen", "on_hold"};
constexpr std::string_view kPatterns[] = {"straight", "diagonal", "herringbone", "chevron"};

// A string trimmed (blank as NULL) or null.
db::Value trimmed_or_null(const Json& v, std::string_view type_message) {
  if (v.is_null()) return db::Null{};
  if (!v.is_string()) refuse(std::string(type_message));
  auto t = rules::trimmed_or_null(v.get_ref<const std::string&>());
  if (!t) return db::Null{};
  return std::move(*t);
}

std::optional<double> number_or_null(const Json& v, std::string_view type_message) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) refuse(std::string(type_message));
  return v.get<double>();
}

db::Value real(std::optional<double> n) { return n ? db::Value(*n) : db::Value(db::Null{}); }

// Stored as integer 1 or 0. Null is refused like any other type, so a flag cannot be set to NULL
// through here.
db::Value flag(const Json& v, std::string_view field) {
  if (!v.is_boolean()) refuse(std::string(field) + " must be a boolean");
  return int64_t{v.get<bool>() ? 1 : 0};
}

db::Value finite_not_negative(const Json& v, std::string_view type_message, std::string_view field) {
  auto n = number_or_null(v, type_message);
  // Zero passes and null is stored as NULL. isfinite is needed because infinity would satisfy >= 0
  // by itself.
  if (n && !(std::isfinite(*n) && *n >= 0)) refuse(std::string(field) + " must be a finite number >= 0");
  return real(n);
}

// The value to store for the field, or the field's refusal.
db::Value stored_value(std::string_view field, const Json& v) {
  constexpr std::string_view kStringOrNull = "expected string or null";
  constexpr std::string_view kNumberOrNull = "expected number or null";
  if (field == "room" || field == "ref_code" || field == "image_hash") return trimmed_or_null(v, kStringOrNull);
  if (field == "status") {
    if (!v.is_string()) refuse("status must be a string");
    // A view into the string held by v, so the accepted text is copied into a new string before it
    // is returned.
    std::string_view t = trim(v.get_ref<const std::string&>());
    if (!rules::in_set(kStatuses, t)) refuse("status must be one of: " + rules::joined(kStatuses));
    return std::string(t);
  }
  if (field == "category") {
    if (!v.is_null() && !v.is_string()) refuse("category must be a string or null");
    // The type has been checked just above, so the helper cannot reach its own type refusal and
    // the message given to it does not matter.
    db::Value t = trimmed_or_null(v, "");
    // Blank text is Null by now and skips the id check, so it clears the category just as null
    // does.
    if (auto* s = std::get_if<std::string>(&t); s && !product_categories::is_valid_category_id(*s))
      refuse(product_categories::category_choice_message());
    return t;
  }
  if (field == "demand_qty") return finite_not_negative(v, kNumberOrNull, field);
  if (field == "demand_unit") return trimmed_or_null(v, "demand_unit must be a string or null");
  if (field == "waste_factor_pct") {
    // Null passes here and meets the column's NOT NULL.
    auto n = number_or_null(v, kNumberOrNull);
    // Both ends are allowed. Testing the negated range also refuses a NaN, for which each
    // comparison is false.
    if (n && !(*n >= 0 && *n <= 100)) refuse("waste_factor_pct must be between 0 and 100");
    return real(n);
  }
  if (field == "target_width" || field == "target_height") {
    auto n = number_or_null(v, kNumberOrNull);
    if (n && *n < 0) refuse("dimension must be >= 0");
    return real(n);
  }
  if (field == "target_dim_unit") {
    if (!v.is_string()) refuse("target_dim_unit must be a string");
    // Blank text selects the default unit, while JSON null is not a string and has been refused
    // above.
    std::string_view t = trim(v.get_ref<const std::string&>());
    return std::string(t.empty() ? default_target_dim_unit : t);
  }
  if (field == "ai_summary") return trimmed_or_null(v, "ai_summary must be a string or null");
  if (field == "requirement_note") return trimmed_or_null(v, "requirement_note must be a string or null");
  if (field == "summary_edited" || field == "goal_enabled" || field == "budget_goal_incl_vat" ||
      field == "or_equivalent")
    return flag(v, field);
  if (field == "installation_pattern") {
    if (v.is_null()) return db::Null{};
    if (!v.is_string()) refuse("installation_pattern must be a string or null");
    std::string_view t = trim(v.get_ref<const std::string&>());
    // Blank text is not turned into NULL here as it is for category: it matches no pattern and is
    // refused, so only JSON null clears the field.
    if (!rules::in_set(kPatterns, t))
      refuse("installation_pattern must be one of: " + rules::joined(kPatterns) + ", or null");
    return std::string(t);
  }
  if (field == "budget_goal_amount")
    return finite_not_negative(v, "budget_goal_amount must be a number or null", field);
  if (field == "budget_goal_basis") {
    if (v.is_null()) return db::Null{};
    // Compared as sent, without trimming: "line" passes and " line" does not.
    if (!v.is_string() || (v != "line" && v != "unit")) refuse("budget_goal_basis must be 'line', 'unit' or null");
    return v.get<std::string>();
  }
  if (field == "quantity_mode") {
    if (!v.is_string() || (v != "total" && v != "rows")) refuse("quantity_mode must be 'total' or 'rows'");
    return v.get<std::string>();
  }
  // ceiling_height_mm, wallpaper_trim_mm, deduction_limit_m2
  return finite_not_negative(v, kNumberOrNull, field);
}

// The column's current value as the change log writes it.
std::string old_value_json(db::Connection& conn, const Field& f, std::string_view id) {
  auto st = conn.prepare("SELECT " + std::string(f.name) + " FROM products WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  switch (f.column) {
    case Column::Text:
      // A NULL unit is logged as the default unit it stands for; other text columns log null.
      if (st.is_null(0))
        return f.name == "target_dim_unit" ? dispatch::json_text(default_target_dim_unit) : std::string("null");
      return dispatch::json_text(st.get_text(0));
    case Column::Real: {
      auto n = st.get_opt_double(0);
      // JSON has no way to write infinity or NaN, so such a value is logged as null.
      return n && std::isfinite(*n) ? format_float_json(*n) : std::string("null");
    }
    case Column::Flag: {
      // A NULL budget_goal_incl_vat counts as true, and a NULL in the other flag columns as false.
      bool b = st.is_null(0) ? f.name == "budget_goal_incl_vat" : st.get_int(0) != 0;
      return b ? "true" : "false";
    }
  }
  return "null";
}

// The form in which codes are compared, not stored: " w07 " and "W07" both become "W07".
std::string normalized_code(std::string_view code) { return to_upper(trim(code)); }

void check_code_free(db::Connection& conn, std::string_view id, const std::string& code) {
  const auto own = conn.query_opt_text("SELECT ref_code FROM products WHERE id = ?1", id);
  // Saving the product's own code again, or changing only its case or outer spaces, needs no
  // search for another owner.
  if (own && normalized_code(*own) == normalized_code(code)) return;
  if (auto owner = ref_codes::find_code_owner(conn, code, id)) refuse("ref code already in use: " + *owner);
}

bool all_ascii_digits(std::string_view text) {
  // Empty text needs its own test, because all_of answers true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a room change does besides writing `room`, after it is written.
void apply_room_change(dispatch::Write& w, std::string_view id, const std::optional<std::string>& old_room,
                       const std::optional<std::string>& old_effective, const std::optional<std::string>& new_room) {
  db::Connection& conn = w.conn;
  // Clearing the room only drops the space link; the code and the scheme links stay as they are.
  if (!new_room) {
    conn.execute("UPDATE products SET space_id = NULL WHERE id = ?1", id);
    return;
  }
  // Comes first because the product row, a new default scheme and its mapping all take this id.
  const std::string space_id = spaces::find_or_create_room(conn, *new_room, w.now());
  conn.execute("UPDATE products SET space_id = ?1 WHERE id = ?2", space_id, id);

  // A purely numeric code is one the product got without a room; it takes
  // the room's code now. A code with letters is the user's and stays.
  const auto code = conn.query_opt_text("SELECT ref_code FROM products WHERE id = ?1", id);
  // "12" is renumbered, while "W12" and "12a" are kept. When the format has no room code, "12"
  // stays too.
  if (code && all_ascii_digits(*code)) {
    const auto format = ref_codes::load_ref_format(conn);
    if (format.room_code) {
      const std::string prefix = ref_codes::ensure_room_prefix(conn, *new_room);
      conn.execute("UPDATE products SET ref_code = ?1 WHERE id = ?2",
                   ref_codes::next_ref_code(conn, format, prefix, id), id);
    }
  }

  // A failing check counts as no scheme: the room then gets a Default one.
  if (!rules::row_exists(conn, "SELECT 1 FROM schemes WHERE deleted_at IS NULL AND room = ?1", *new_room)) {
    // The scheme has to exist and be mapped to the room before the relinking below, which finds
    // its target only through that mapping.
    const std::string scheme_id = create_default_scheme(conn, *new_room, space_id, w.now());
    if (const auto presentation = active_presentation(conn))
      map_room_to_scheme(conn, *presentation, *new_room, space_id, scheme_id, w.now());
    conn.execute("UPDATE meta SET value = ?1 WHERE key = 'active_scheme_id'", scheme_id);
  }

  // Saving the same room again leaves the scheme links alone, though the steps above still run.
  // Going from no room to a room counts as a change.
  if (new_room != old_room) relink_schemes_for_room(conn, id, old_room, *new_room, old_effective, w.now());
}

}  // namespace

bool is_updatable_field(std::string_view field) { return find_field(field) != nullptr; }

void require_updatable_field(std::string_view field) {
  if (!is_updatable_field(field)) refuse("field '" + std::string(field) + "' is not updatable on products");
}

Product update_product_field(dispatch::Write& w, std::string_view id, std::string_view field_name,
                             const Json& value) {
  // Throws for an unlisted name, which is what makes dereferencing find_field on the next line
  // valid.
  require_updatable_field(field_name);
  const Field& field = *find_field(field_name);
  db::Connection& conn = w.conn;
  require_live(conn, id);

  const db::Value stored = stored_value(field.name, value);
  // A cleared code is Null rather than a string and needs no check for another owner.
  if (field.name == "ref_code")
    if (const auto* code = std::get_if<std::string>(&stored)) check_code_free(conn, id, *code);

  // This and the two room values below describe the product as it was, so they must be read before
  // the UPDATE overwrites the row.
  const std::string old_json = old_value_json(conn, field, id);
  const bool is_room = field.name == "room";
  std::optional<std::string> old_room, old_effective;
  if (is_room) {
    old_room = conn.query_opt_text("SELECT room FROM products WHERE id = ?1", id);
    old_effective = schemes::effective_scheme_for_product(conn, id);
  }

  // The column name comes from the closed list above, never from the caller.
  conn.execute("UPDATE products SET " + std::string(field.name) + " = ?1, updated_at = ?2 WHERE id = ?3", stored,
               w.now(), id);
  if (is_room) {
    // Taken from the stored value, not the argument, so the room is already trimmed and a blank
    // one counts as none.
    const auto* room = std::get_if<std::string>(&stored);
    apply_room_change(w, id, old_room, old_effective, room ? std::optional<std::string>(*room) : std::nullopt);
  }

  // The new value is logged as the caller sent it, before trimming: " oak " as a requirement_note
  // is logged with its spaces.
  w.log("products", id, "update", std::string(field.name), old_json, dispatch::compact_json(value));
  // Read again at the end because a room change may also have altered the code.
  return get_product(conn, id);
}

// Moves the product's link from its old room's schemes to the scheme mapped to the new room,
// taking one chosen alternative along. Without an active presentation or a scheme mapped to the
// new room there is no target, and the existing links are left untouched.
void relink_schemes_for_room(db::Connection& conn, std::string_view product_id,
                             const std::optional<std::string>& old_room, std::string_view new_room,
                             const std::optional<std::string>& old_effective_scheme, std::string_view now) {
  const auto presentation = active_presentation(conn);
  if (!presentation) return;
  const auto target = mapped_scheme(conn, *presentation, new_room);
  if (!target) return;
  std::optional<std::string> old_room_scheme;
  if (old_room) old_room_scheme = mapped_scheme(conn, *presentation, *old_room);

  // The links the product had through its old room.
  constexpr std::string_view kOldLinks =
      "(sp.scheme_id IS ?3 OR sp.scheme_id IN (SELECT id FROM schemes WHERE room IS ?2))";
  // Must run before the DELETE, which removes the rows it reads. If several old links hold a
  // choice, the one in the old effective scheme wins, then the one in the old room's mapped
  // scheme, then one of the rest. IS is used instead of = because these parameters may be NULL:
  // with no old room, ?2 matches schemes that have no room.
  const auto carried = conn.query_opt_text(
      "SELECT sp.chosen_alt_id FROM scheme_products sp WHERE sp.product_id = ?1 AND sp.chosen_alt_id IS NOT NULL "
      "AND " + std::string(kOldLinks) + " ORDER BY sp.scheme_id IS ?3 DESC, sp.scheme_id IS ?4 DESC LIMIT 1",
      product_id, old_room, old_effective_scheme, old_room_scheme);
  // Here ?4 is the target, not the old room's scheme as in the query above. A link to the target
  // is spared, and so are links to schemes that belong neither to the old room nor to the old
  // effective choice.
  conn.execute("DELETE FROM scheme_products AS sp WHERE sp.product_id = ?1 AND sp.scheme_id <> ?4 AND " +
                   std::string(kOldLinks),
               product_id, old_room, old_effective_scheme, *target);

  if (conn.query_int("SELECT EXISTS (SELECT 1 FROM scheme_products WHERE scheme_id = ?1 AND product_id = ?2)",
                     *target, product_id) != 0) {
    // The product is already linked to the target, so no second row is added. Its choice is
    // replaced only when one was carried over; otherwise the one it has stands.
    if (carried)
      conn.execute("UPDATE scheme_products SET chosen_alt_id = ?1 WHERE scheme_id = ?2 AND product_id = ?3", *carried,
                   *target, product_id);
    return;
  }
  // The new link goes to the end of the target scheme: after a highest position of 4 it gets 5,
  // and in an empty scheme COALESCE gives 0 and so 1.
  conn.execute(
      "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(position), 0) + 1.0 FROM scheme_products WHERE scheme_id = ?1), "
      "?4, ?4)",
      *target, product_id, carried, now);
}

}  // namespace mosk::products::field_update
