/*
 * Validates and stores a single column of an alternative, driven by a table of field rules.
 * update_field looks up the rule, checks that the row is live, converts the JSON to a database
 * value by the rule's kind, tests that the amounts built on it stay finite, and only then updates
 * and logs. The old value has to be read before the UPDATE overwrites it. Rule names double as
 * column names in the SQL text, so each entry must match a real column.
 */
#include "alternatives/field_update.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "alternatives/alternatives.h"
#include "error/app_error.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::alternatives::field_update {

namespace {

// The kind decides both how a sent value is parsed and how the old one is written to the log. A
// new kind needs a case in parse_value and, unless it is nullable text, one in old_value_json.
enum class Kind { Text, PatternMatch, WebAddress, Currency, Qty, OptionalNumber, Integer };

struct FieldRule {
  std::string_view name;
  Kind kind;
  // For optional numbers: the bounds and the refusal text.
  bool strictly_positive = false;
  // Inclusive: with 100.0 a rate of 100 passes and 100.5 is refused. Without a value there is no
  // upper bound.
  std::optional<double> max = std::nullopt;
  // Stays empty for the other kinds, whose refusal texts are written out where they are thrown.
  std::string_view message = {};
};

// The flag after the kind is strictly_positive: prices and percentages may be 0, while sizes,
// coverage and pattern repeat must be above it.
constexpr FieldRule kFields[] = {
    {"manufacturer", Kind::Text},
    {"model", Kind::Text},
    {"notes", Kind::Text},
    {"description", Kind::Text},
    {"unit", Kind::Text},
    {"sold_as", Kind::Text},
    {"coverage_unit", Kind::Text},
    {"pattern_match_type", Kind::PatternMatch},
    {"source_url", Kind::WebAddress},
    {"currency", Kind::Currency},
    {"qty", Kind::Qty},
    {"unit_price", Kind::OptionalNumber, false, std::nullopt, "unit_price must be a finite number >= 0"},
    {"trade_price", Kind::OptionalNumber, false, std::nullopt, "trade_price must be a finite number >= 0"},
    {"markup_pct_override", Kind::OptionalNumber, false, std::nullopt,
     "markup_pct_override must be a finite number >= 0, or null"},
    {"vat_rate_pct_override", Kind::OptionalNumber, false, 100.0,
     "vat_rate_pct_override must be a finite number between 0 and 100, or null"},
    {"waste_pct_override", Kind::OptionalNumber, false, 100.0,
     "waste_pct_override must be a number from 0 to 100, or null"},
    {"coverage_per_unit", Kind::OptionalNumber, true, std::nullopt,
     "coverage_per_unit must be a finite number > 0, or null"},
    {"width_mm", Kind::OptionalNumber, true, std::nullopt, "width_mm must be a finite number > 0, or null"},
    {"height_mm", Kind::OptionalNumber, true, std::nullopt, "height_mm must be a finite number > 0, or null"},
    {"pattern_repeat_mm", Kind::OptionalNumber, true, std::nullopt,
     "pattern_repeat_mm must be a finite number > 0, or null"},
    {"units_to_buy_override", Kind::Integer},
};

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid; null means the field may not be updated.
const FieldRule* find_rule(std::string_view field) {
  for (const auto& r : kFields)
    if (r.name == field) return &r;
  return nullptr;
}

// Null and blank text both mean no value: "  oak " gives "oak", while "   " clears the column just
// as null does.
std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw AppError::invalid("expected string or null");
  const auto trimmed = trim(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The value to store, checked by the field's rule.
db::Value parse_value(const FieldRule& rule, const Json& value) {
  const auto text_or_null = [](const std::optional<std::string>& t) -> db::Value {
    if (!t) return db::Null{};
    return *t;
  };
  switch (rule.kind) {
    case Kind::Text:
      return text_or_null(optional_text(value));
    case Kind::PatternMatch: {
      auto t = optional_text(value);
      // Compared after trimming but with case kept, so " drop " passes and "Drop" is refused.
      if (t && *t != "straight" && *t != "drop")
        throw AppError::invalid("pattern_match_type must be 'straight', 'drop', or null");
      return text_or_null(t);
    }
    case Kind::WebAddress: {
      auto t = optional_text(value);
      // optional_text has already trimmed the text and ruled out an empty one, as
      // normalize_web_address expects.
      if (t) t = normalize_web_address(*t);
      return text_or_null(t);
    }
    case Kind::Currency: {
      if (!value.is_string()) throw AppError::invalid("currency must be a string");
      const auto& sent = value.get_ref<const std::string&>();
      // Trimmed and upper-cased before the test, so " eur " is stored as EUR; the refusal quotes
      // the text as it was sent.
      const std::string code = to_upper(trim(sent));
      // The size counts bytes, so the letter test is needed too: "€" is three bytes in UTF-8 and
      // fails on it.
      const bool ok = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                      });
      if (!ok) throw AppError::invalid("currency must be a 3-letter ISO code (got '" + sent + "')");
      return code;
    }
    case Kind::Qty: {
      // Null is refused here, unlike for the optional numbers: a quantity may be 0 but not absent.
      if (!value.is_number()) throw AppError::invalid("expected number");
      const double v = value.get<double>();
      if (v < 0) throw AppError::invalid("qty cannot be negative");
      return v;
    }
    case Kind::OptionalNumber: {
      if (value.is_null()) return db::Null{};
      if (!value.is_number()) throw AppError::invalid("expected number or null");
      const double v = value.get<double>();
      // With strictly_positive set, 0 is refused, as for width_mm; without it, 0 passes, as for
      // unit_price.
      const bool ok = std::isfinite(v) && (rule.strictly_positive ? v > 0 : v >= 0) && (!rule.max || v <= *rule.max);
      if (!ok) throw AppError::invalid(std::string(rule.message));
      return v;
    }
    case Kind::Integer: {
      if (value.is_null()) return db::Null{};
      // Looks at the JSON type, not the amount: 2 is accepted, but 2.0 is a floating-point number
      // and is refused.
      if (value.is_number_integer()) {
        // Guards the signed conversion below: 9223372036854775808, one above the largest int64_t,
        // would otherwise turn into the most negative value.
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
          throw AppError::invalid("units_to_buy_override must be an integer or null");
        return value.get<int64_t>();
      }
      throw AppError::invalid("units_to_buy_override must be an integer or null");
    }
  }
  return db::Null{};
}

// The stored value before the change as a JSON literal, typed by the field.
std::string old_value_json(db::Connection& conn, const FieldRule& rule, std::string_view id) {
  const std::string sql = "SELECT " + std::string(rule.name) + " FROM alternatives WHERE id = ?1";
  auto st = conn.prepare(sql);
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  std::string out;
  switch (rule.kind) {
    case Kind::Qty:
      out = format_float_json(st.get_double(0));
      break;
    case Kind::OptionalNumber: {
      const auto v = st.get_opt_double(0);
      // JSON has no form for infinity or NaN, so such a stored number is logged as null, like an
      // absent one.
      out = v && std::isfinite(*v) ? format_float_json(*v) : "null";
      break;
    }
    case Kind::Integer: {
      const auto v = st.get_opt_int(0);
      out = v ? std::to_string(*v) : "null";
      break;
    }
    case Kind::Currency:
      out = dispatch::json_text(st.get_text(0));
      break;
    // Covers the nullable text kinds: Text, PatternMatch and WebAddress.
    default: {
      const auto v = st.get_opt_text(0);
      out = v ? dispatch::json_text(*v) : "null";
    }
  }
  st.reset();
  return out;
}

// The fields whose product is a money amount: a price, what multiplies it
// and the markup on it.
bool is_amount_factor(std::string_view field) {
  // The VAT override is left out because require_finite_amounts always reckons with the 100
  // percent maximum, so changing it cannot alter the outcome.
  return field == "unit_price" || field == "trade_price" || field == "qty" || field == "markup_pct_override" ||
         field == "units_to_buy_override";
}

// units_to_buy_override arrives as an int64_t and the other amount fields as doubles, so both are
// accepted; anything else gives the fallback.
double number_or(const db::Value& v, double fallback) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const int64_t* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return fallback;
}

// Refuses a value after which a price of the alternative, in cents, times its
// quantity (or units to buy), with its markup and the largest VAT, is no
// longer a finite number: such a total would be written as null in every
// summary and everywhere it is copied to.
void require_finite_amounts(db::Connection& conn, const FieldRule& rule, std::string_view id, const db::Value& stored) {
  if (!is_amount_factor(rule.name)) return;
  auto st = conn.prepare(
      "SELECT unit_price, trade_price, qty, markup_pct_override, units_to_buy_override FROM alternatives WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  // Gives the new value for the field being edited and the stored one for the others, so the check
  // sees the row as it would be after the update.
  const auto column = [&](int i, std::string_view name) -> std::optional<double> {
    if (rule.name == name) {
      if (std::holds_alternative<db::Null>(stored)) return std::nullopt;
      return number_or(stored, 0);
    }
    return st.get_opt_double(i);
  };
  const std::optional<double> prices[] = {column(0, "unit_price"), column(1, "trade_price")};
  // An absent quantity or unit count is reckoned as 1 and an absent markup as 0, which leaves the
  // product unchanged.
  const double qty = column(2, "qty").value_or(1);
  const double markup = column(3, "markup_pct_override").value_or(0);
  const double units = column(4, "units_to_buy_override").value_or(1);
  st.reset();
  // Takes the larger of the two counts instead of working out which one applies, and at least 1,
  // so that a small quantity cannot hide a price that overflows by itself. Quantity 12 with 15
  // units gives 15; quantity 0.5 without units gives 1.
  const double multiplier = std::max({1.0, std::fabs(qty), std::fabs(units)});
  for (const auto& price : prices) {
    if (!price) continue;
    // The 100 turns the price into cents and the final 2 adds VAT at 100 percent. A price of 10
    // with multiplier 3 and markup 20 gives 10 * 100 * 3 * 1.2 * 2 = 7200. A price of 1e308
    // overflows at the first step and is refused even for a single piece.
    const double cents = *price * 100 * multiplier * (1 + markup / 100) * 2;
    if (std::isfinite(cents)) continue;
    // The refusal names the field being edited, not the price that overflowed. Quantity and units
    // need their own texts because their rules carry no message.
    if (rule.kind == Kind::Qty) throw AppError::invalid("qty must be a finite number >= 0");
    if (rule.kind == Kind::Integer) throw AppError::invalid("units_to_buy_override is too large for the price");
    throw AppError::invalid(std::string(rule.message));
  }
}

void require_updatable(std::string_view field) {
  if (find_rule(field) == nullptr)
    throw AppError::invalid("field '" + std::string(field) + "' is not updatable on alternatives");
}

}  // namespace

bool is_price_field(std::string_view field) { return field == "unit_price" || field == "currency"; }

Alternative update_field(dispatch::Write& w, std::string_view id, std::string_view field, const Json& value) {
  // Has to come first: it guarantees that the rule pointer fetched next is not null.
  require_updatable(field);
  const FieldRule* rule = find_rule(field);
  // Runs before the value is parsed, so a missing alternative is reported even when the value is
  // bad as well.
  require_live(w.conn, id);
  const db::Value stored = parse_value(*rule, value);
  require_finite_amounts(w.conn, *rule, id, stored);
  const std::string old_value = old_value_json(w.conn, *rule, id);
  // The column name comes from the closed list above, never from the caller.
  w.conn.execute("UPDATE alternatives SET " + std::string(rule->name) + " = ?1, updated_at = ?2 WHERE id = ?3", stored,
                 w.now(), id);
  w.log("alternatives", id, "update", std::string(field), old_value, dispatch::compact_json(value));
  return get_alternative(w.conn, id);
}

std::string normalize_web_address(std::string_view text) {
  const auto refuse = [&]() { return AppError::invalid("not a web address: " + std::string(text)); };
  // The loop has no step of its own: next_code_point moves pos past each character. Whole code
  // points are tested, so multi-byte white space is found too.
  for (size_t pos = 0; pos < text.size();)
    if (is_white_space(next_code_point(text, pos))) throw refuse();
  std::string lower(text);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string candidate;
  if (lower.starts_with("https://") || lower.starts_with("http://")) {
    candidate = std::string(text);
  } else {
    // A colon after a dotless start is a scheme ("mailto:") or a bare host
    // with a port, never a web address; a dotted host may carry a port.
    if (text.find(':') != std::string_view::npos) {
      // The head ends at the first colon or slash. "shop.example:8080/x" gives "shop.example" and
      // passes, "localhost:8080" gives "localhost" and is refused. A colon further on also
      // triggers the test, so "a/b:c" is refused for its head "a".
      const auto head = text.substr(0, text.find_first_of(":/"));
      if (head.find('.') == std::string_view::npos) throw refuse();
    }
    if (lower.find("://") != std::string::npos) throw refuse();
    candidate = "https://" + std::string(text);
  }
  // The host is the piece between the second and third slash.
  size_t first = candidate.find('/');
  size_t second = candidate.find('/', first + 1);
  if (second == std::string::npos) throw refuse();
  const size_t third = candidate.find('/', second + 1);
  const size_t host_len = (third == std::string::npos ? candidate.size() : third) - (second + 1);
  if (host_len == 0) throw refuse();
  return candidate;
}

}  // namespace mosk::alternatives::field_update
