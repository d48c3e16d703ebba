/*
 * Copies captured values from library pins into the empty columns of the open project's
 * alternatives. The run first lists the alternatives, each with its lowest-positioned image hash,
 * then looks each hash up among the pins, parses the pin's data text into a ClippingValues and
 * hands that to the SQL fills. Parsing touches no database, and the fills test for emptiness
 * inside their own UPDATE, so a value already in a column that is filled only when empty stays.
 * The project path taken while listing is passed to each later write, which ties the writes to the
 * listed file.
 */
#include "library/clippings/fill_alternatives.h"

#include <charconv>
#include <cmath>

#include "dispatch/pinned_write.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "library/catalog/catalog.h"
#include "library/user_library.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::library::clippings {

namespace {

constexpr std::string_view kBackfillTag = "backfill";
constexpr size_t kPreviewBytes = 600;
// Compared with the matched count after it is raised, so matches 1, 2 and 3 are logged in detail
// and later ones are not.
constexpr int kDetailedMatches = 3;

// ---- alternatives ----------------------------------------------------------------------

// A number, or text that is a whole decimal number ("12.50"; not "12,50").
std::optional<double> number_of(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const std::string text(trim(v.get_ref<const std::string&>()));
  double out = 0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and stops at the first character it cannot use: "12,50" parses
  // as 12 with ptr on the comma, and ptr != end then rejects it. An exponent is accepted, so "1e3"
  // gives 1000. It also reads "inf" and "nan", which is why the result must pass isfinite.
  auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::general);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(out)) return std::nullopt;
  return out;
}

// A missing key and a value of another type both give none; an empty string is still a value.
std::optional<std::string> text_of(const Json& data, std::string_view key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_member(const Json& data, std::string_view key) {
  auto it = data.find(key);
  return it == data.end() ? std::nullopt : number_of(*it);
}

// Whatever the clipping names its currency ("Kr", "euro") goes with its
// price: dropping it would show a price in kroner as one in the default.
std::optional<std::string> currency_of(const Json& data) {
  auto text = text_of(data, "currency");
  if (!text) return std::nullopt;
  return to_upper(*text);
}

// The address inside the raw capture text, when that is JSON with a "url".
std::optional<std::string> raw_spec_url(const Json& data) {
  // The capture is JSON held as a string inside the outer JSON, so it needs a parse of its own. A
  // failure there counts as no address and leaves the other fields usable.
  auto raw = text_of(data, "raw_spec_data");
  if (!raw) return std::nullopt;
  try {
    Json inner = json::parse(*raw);
    return inner.is_object() ? text_of(inner, "url") : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The column name is joined into the SQL because an identifier cannot be bound, so it must be a
// literal from the code and not text from a clipping. `changed` is only ever raised, which lets
// one flag collect the result of a series of calls.
void fill_text_if_empty(db::Connection& c, std::string_view now, std::string_view id, bool& changed,
                        std::string_view column, const std::optional<std::string>& value) {
  if (!value) return;
  const std::string col(column);
  if (c.execute("UPDATE alternatives SET " + col + " = ?1, updated_at = ?2 WHERE id = ?3 AND (" + col +
                    " IS NULL OR " + col + " = '') AND deleted_at IS NULL",
                *value, now, id) > 0)
    changed = true;
}

// Only NULL counts as empty here: a stored 0 is a value and stays.
void fill_number_if_null(db::Connection& c, std::string_view now, std::string_view id, bool& changed,
                         std::string_view column, const std::optional<double>& value) {
  if (!value) return;
  const std::string col(column);
  if (c.execute("UPDATE alternatives SET " + col + " = ?1, updated_at = ?2 WHERE id = ?3 AND " + col +
                    " IS NULL AND deleted_at IS NULL",
                *value, now, id) > 0)
    changed = true;
}

// The data text as the log shows it: at most kPreviewBytes, cut on a
// character boundary.
std::string preview(std::string_view data) {
  if (data.size() <= kPreviewBytes) return std::string(data);
  // data[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut would
  // split a character, so it moves back to the lead byte: a three-byte character at 598 to 600
  // gives a cut of 598. The size check above guarantees that data[600] exists.
  size_t cut = kPreviewBytes;
  while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
  return std::string(data.substr(0, cut)) + "\u2026[" + std::to_string(data.size()) + " chars total]";
}

std::string shown(const std::optional<std::string>& v) { return v ? "Some(\"" + *v + "\")" : "None"; }

// Owned copies of the pin's columns, so they can be used after the library call has returned.
struct HashedPin {
  std::string data;
  std::optional<std::string> url;
};

}  // namespace

// Text that does not parse leaves `data` null, and the object check below turns null, arrays and
// bare values alike into an empty object. The lookups after it therefore run on an object, and bad
// JSON yields just the raw text and the page address.
ClippingValues clipping_values(std::string_view data_text, const std::optional<std::string>& url) {
  Json data;
  try {
    data = json::parse(data_text);
  } catch (const std::exception&) {
  }
  ClippingValues v;
  v.spec_json = std::string(data_text);  // the raw capture, JSON or not
  if (!data.is_object()) data = Json::object();  // no fields
  // A price of 0 or below is dropped, so it cannot occupy an empty unit_price.
  if (auto price = number_member(data, "price"); price && *price > 0) v.price = price;
  v.currency = currency_of(data);
  v.supplier = text_of(data, "supplier");
  v.sku = text_of(data, "sku");
  v.material = text_of(data, "material");
  v.finish = text_of(data, "finish");
  v.color = text_of(data, "color");
  if (!v.color) v.color = text_of(data, "colour");
  v.collection = text_of(data, "collection");
  v.description = text_of(data, "description");
  // The first source present wins: the pin's own column, then "url", then "source_url", then the
  // address inside the raw capture.
  v.source_url = url;
  if (!v.source_url) v.source_url = text_of(data, "url");
  if (!v.source_url) v.source_url = text_of(data, "source_url");
  if (!v.source_url) v.source_url = raw_spec_url(data);
  // Unlike the price, sizes are taken without a lower bound.
  v.width_mm = number_member(data, "width_mm");
  v.height_mm = number_member(data, "height_mm");
  v.depth_mm = number_member(data, "depth_mm");
  return v;
}

void fill_alternative(db::Connection& c, std::string_view now, std::string_view id, const ClippingValues& v,
                      library::clippings::BackfillReport& report) {
  // The currency is written only when this call filled the price, and then it replaces what the
  // column held, because the two belong together. With unit_price NULL, a clipping of 120 in "Kr"
  // stores 120 and "KR"; with unit_price already 90, both columns stay as they are.
  if (v.price &&
      c.execute("UPDATE alternatives SET unit_price = ?1, updated_at = ?2 WHERE id = ?3 AND unit_price IS NULL "
                "AND deleted_at IS NULL",
                *v.price, now, id) > 0) {
    ++report.price_filled;
    if (v.currency)
      c.execute("UPDATE alternatives SET currency = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                *v.currency, now, id);
  }
  // The supplier feeds two columns: manufacturer, filled only when NULL, and below it supplier,
  // filled when NULL or ''.
  if (v.supplier &&
      c.execute("UPDATE alternatives SET manufacturer = ?1, updated_at = ?2 WHERE id = ?3 AND manufacturer IS NULL "
                "AND deleted_at IS NULL",
                *v.supplier, now, id) > 0)
    ++report.manufacturer_filled;
  // One flag covers the eleven columns below, so metadata_filled counts alternatives and not
  // columns.
  bool metadata = false;
  fill_text_if_empty(c, now, id, metadata, "sku", v.sku);
  fill_text_if_empty(c, now, id, metadata, "supplier", v.supplier);
  fill_text_if_empty(c, now, id, metadata, "material", v.material);
  fill_text_if_empty(c, now, id, metadata, "finish", v.finish);
  fill_text_if_empty(c, now, id, metadata, "color", v.color);
  fill_text_if_empty(c, now, id, metadata, "collection", v.collection);
  fill_text_if_empty(c, now, id, metadata, "description", v.description);
  fill_text_if_empty(c, now, id, metadata, "source_url", v.source_url);
  fill_number_if_null(c, now, id, metadata, "width_mm", v.width_mm);
  fill_number_if_null(c, now, id, metadata, "height_mm", v.height_mm);
  fill_number_if_null(c, now, id, metadata, "depth_mm", v.depth_mm);
  if (metadata) ++report.metadata_filled;
  // A stored '{}' counts as empty here. This fill raises no counter.
  if (v.spec_json)
    c.execute(
        "UPDATE alternatives SET spec_json = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL "
        "AND (spec_json IS NULL OR spec_json = '{}')",
        *v.spec_json, now, id);
}

library::clippings::BackfillReport fill_alternatives_from_library(dispatch::Ctx& ctx) {
  // The fills go only into the file whose alternatives are listed here.
  std::string project_path;
  // Setting the path inside the same read as the query makes the list and the path describe one
  // project. The subquery gives NULL for an alternative without images, which keeps it in the list
  // to be counted as unmatched.
  const auto heroes = dispatch::read(ctx, [&](db::Connection& c) {
    project_path = ctx.states.app.value->path;
    return db::query_rows(
        c,
        "SELECT a.id, (SELECT ai.hash FROM alternative_images ai WHERE ai.alt_id = a.id "
        "ORDER BY ai.position ASC LIMIT 1) FROM alternatives a WHERE a.deleted_at IS NULL",
        [](const db::Statement& st) { return std::pair(st.get_text(0), st.get_opt_text(1)); });
  });
  size_t with_hero = 0;
  for (const auto& h : heroes)
    if (h.second) ++with_hero;
  log_line(kBackfillTag, "start \u2014 " + std::to_string(heroes.size()) + " alternatives to scan (" +
                             std::to_string(with_hero) + " with images, " + std::to_string(heroes.size() - with_hero) +
                             " without)");

  const int64_t hashed = with_user_library(ctx.states.library, [](db::Connection& c) {
    return c.query_int("SELECT COUNT(*) FROM pins WHERE image_hash IS NOT NULL");
  });
  log_line(kBackfillTag, "library has " + std::to_string(hashed) + " pin(s) with image_hash set");

  library::clippings::BackfillReport report;
  for (const auto& row : heroes) {
    const auto& alt_id = row.first;
    const auto& hero = row.second;
    if (!hero) {
      ++report.unmatched;
      continue;
    }
    // Asked afresh for each alternative: a clipping changed during the run is
    // seen by the alternatives after the change.
    const auto pin = with_user_library(ctx.states.library, [&](db::Connection& c) -> std::optional<HashedPin> {
      // Several pins may hold the same image; the most recently created one supplies the values.
      auto st = c.prepare("SELECT data, url FROM pins WHERE image_hash = ?1 ORDER BY created_at DESC LIMIT 1");
      st.bind(1, *hero);
      if (!st.step()) return std::nullopt;
      return HashedPin{st.get_text(0), st.get_opt_text(1)};
    });
    if (!pin) {
      log_line(kBackfillTag, "alt " + alt_id + " (hash " + *hero + ") \u2014 no matching pin in library");
      ++report.unmatched;
      continue;
    }
    // Counts a pin found, whether or not any column is then filled.
    ++report.matched;
    const ClippingValues values = clipping_values(pin->data, pin->url);
    if (report.matched <= kDetailedMatches) {
      log_line(kBackfillTag, "alt " + alt_id + " (hash " + *hero + ") matched pin with data: " + preview(pin->data));
      log_line(kBackfillTag, "  \u2192 parsed: price=" + catalog::debug_price(values.price) +
                                 ", currency=" + shown(values.currency) + ", supplier=" + shown(values.supplier) +
                                 ", sku=" + shown(values.sku));
    }
    // Each alternative gets its own write. An exception here ends the run, and the alternatives
    // written before it keep their values.
    dispatch::write_at(
        ctx, project_path, [&](dispatch::Write& w) { fill_alternative(w.conn, w.now(), alt_id, values, report); });
  }
  log_line(kBackfillTag, "done \u2014 matched=" + std::to_string(report.matched) +
                             " price_filled=" + std::to_string(report.price_filled) +
                             " manufacturer_filled=" + std::to_string(report.manufacturer_filled) +
                             " metadata_filled=" + std::to_string(report.metadata_filled) +
                             " unmatched=" + std::to_string(report.unmatched));
  return report;
}

}  // namespace mosk::library::clippings

MOSK_JSON_RECORD_INSTANCE(mosk::library::clippings::BackfillReport)
