/*
 * Creates, renames, reorders, prices, dates and soft-deletes the rounds of a set's grid. Every
 * operation works on a dispatch::Write, which supplies the connection, the timestamp and the
 * change log. Creating a round and setting its money or delivery date share one path: check the
 * input, write the row, read it back through get_version, then log. A rejected argument therefore
 * throws before the write, and the caller receives the stored row, not an echo of its arguments.
 * No function here rolls anything back, so undoing a half-done operation is left to the caller.
 */
#include "presentations/presenter/rounds.h"

#include <cmath>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/value.h"
#include "presentations/presenter/cells.h"
#include "presentations/presenter/labels.h"
#include "util/debug_text.h"
#include "util/ids.h"
#include "util/number_text.h"
#include "util/time.h"
#include "util/unicode.h"

namespace mosk::presenter {

namespace {

constexpr std::string_view kTable = "presentation_versions";
constexpr std::string_view kBlankLabel = "version label cannot be empty";

// Two wordings of one failure: rename and delete use the short one, money and delivery date the
// long one. The id is appended directly, hence the trailing space in both.
constexpr std::string_view kNotFound = "version not found: ";
constexpr std::string_view kNotFoundLong = "presentation version not found: ";

AppError round_not_found(std::string_view prefix, std::string_view id) {
  return AppError::invalid(std::string(prefix) + std::string(id));
}

// Three ASCII capitals after trimming and full upper-casing (so "uß" reads
// as "USS").
std::string checked_currency(const std::string& given) {
  // Upper-casing precedes the length test because it can change the length. size() counts bytes,
  // so a text with an accented letter may still measure 3; the A to Z loop rejects it. " usd "
  // gives "USD", while "us" and "euro" fail.
  std::string code = to_upper(trim(given));
  bool ok = code.size() == 3;
  for (char c : code) ok = ok && c >= 'A' && c <= 'Z';
  if (!ok) throw AppError::invalid("currency must be a 3-letter ISO code, got " + debug_quote(given));
  return code;
}

}  // namespace

PresentationVersion create_round(dispatch::Write& w, std::string_view set_id, std::string_view label) {
  const std::string trimmed = rules::require_name(label, kBlankLabel);
  if (!is_live(w.conn, "presentation_sets", set_id))
    throw AppError::invalid("presentation set not found: " + std::string(set_id));
  const std::string id = new_uuid();
  // One past the largest live position: live rounds at 1, 2 and 4 give 5, and a set without live
  // rounds gives 1. Deleted rounds do not count, so once the round at 4 is deleted the next one
  // gets 3.
  const int64_t position = w.conn.query_int(
      "SELECT CAST(COALESCE(MAX(position), 0) AS INTEGER) + 1 FROM presentation_versions "
      "WHERE set_id = ?1 AND deleted_at IS NULL",
      set_id);
  w.conn.execute(
      "INSERT INTO presentation_versions (id, label, position, set_id, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'solo')",
      id, trimmed, position, set_id, w.now());
  PresentationVersion created = get_version(w.conn, id);
  w.log(kTable, id, "insert");
  return created;
}

PresentationVersion rename_round(dispatch::Write& w, std::string_view id, std::string_view label) {
  return rename_label(w, kTable, id, label, kNotFound, kBlankLabel, get_version);
}

// The live ids are read first, as the set that `ordered_ids` has to match. The list is read after
// the renumbering, so it comes back in the new order.
std::vector<PresentationVersion> reorder_rounds(dispatch::Write& w, std::string_view set_id,
                                                const std::vector<std::string>& ordered_ids) {
  // The whole-number positions 1.0, 2.0 ... are stored as integers by the
  // column's affinity.
  rules::renumber(w, kTable, "presentation_versions_reorder", live_ids(w.conn, kTable, "set_id", set_id), ordered_ids);
  return list_versions(w.conn, set_id);
}

void delete_round(dispatch::Write& w, std::string_view id) {
  // The UPDATE below does not filter on deleted_at, so this check is what keeps a second delete
  // from overwriting the first deletion time.
  if (!is_live(w.conn, kTable, id)) throw round_not_found(kNotFound, id);
  clear_cells_of(w.conn, "version_id", id, w.now());
  w.conn.execute("UPDATE presentation_versions SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log(kTable, id, "delete");
}

PresentationVersion set_round_money(dispatch::Write& w, std::string_view id, const RoundMoney& money) {
  if (money.amount.has_value() != money.currency.has_value())
    throw AppError::invalid("amount and currency must be set together, or both left unset");
  std::optional<std::string> currency;
  if (money.currency) currency = checked_currency(*money.currency);
  // isfinite is needed beside the sign test: NaN < 0 is false, so NaN would otherwise pass. Zero
  // is accepted.
  if (money.amount && (!std::isfinite(*money.amount) || *money.amount < 0))
    throw AppError::invalid("amount must be a finite, non-negative number, got " + format_float_display(*money.amount));
  const auto made_by = rules::trimmed_or_null(money.made_by);
  // The number of matched rows doubles as the existence test: 0 means the id is unknown or
  // deleted, and a live row counts even when its values stay the same.
  if (w.conn.execute(
          "UPDATE presentation_versions SET amount = ?1, currency = ?2, paid = ?3, made_by = ?4, updated_at = ?5 "
          "WHERE id = ?6 AND deleted_at IS NULL",
          money.amount, currency, money.paid, made_by, w.now(), id) == 0)
    throw round_not_found(kNotFoundLong, id);
  PresentationVersion changed = get_version(w.conn, id);
  // The log gets the four values as one array in fixed order: amount, currency, paid, maker. They
  // come from the row read back, so trimming and upper-casing show; unset values are null, as in
  // [1200.5,"EUR",true,null].
  Json stored = Json::array();
  stored.push_back(changed.amount ? Json(*changed.amount) : Json(nullptr));
  stored.push_back(changed.currency ? Json(*changed.currency) : Json(nullptr));
  stored.push_back(changed.paid);
  stored.push_back(changed.made_by ? Json(*changed.made_by) : Json(nullptr));
  w.log(kTable, id, "update", "money", std::nullopt, dispatch::compact_json(stored));
  return changed;
}

PresentationVersion set_round_delivered(dispatch::Write& w, std::string_view id,
                                        const std::optional<std::string>& delivered_on) {
  const auto date = rules::trimmed_or_null(delivered_on);
  // Only a date that is present is parsed. None goes on to the UPDATE as NULL and clears the
  // column.
  if (date && !parse_date_strict(*date))
    throw AppError::invalid("delivered date must be YYYY-MM-DD, got " + debug_quote(*date));
  if (w.conn.execute("UPDATE presentation_versions SET delivered_on = ?1, updated_at = ?2 "
                     "WHERE id = ?3 AND deleted_at IS NULL",
                     date, w.now(), id) == 0)
    throw round_not_found(kNotFoundLong, id);
  PresentationVersion changed = get_version(w.conn, id);
  w.log(kTable, id, "update", "delivered_on", std::nullopt, date);
  return changed;
}

}  // namespace mosk::presenter
