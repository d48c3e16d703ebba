#pragma once
// Filling the open project's alternatives from the signed-in user's
// clippings after the fact: the empty fields of an alternative whose main
// image came from a clipping take what that clipping captured (matched by
// the image's content hash). Each step takes one store's lock only; other
// commands may run between two alternatives.
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/command.h"
#include "json/record.h"
#include "json/record_instances.h"
#include "json/value.h"
#include "records/library.h"

namespace mosk::library::clippings {

// What filling alternatives from the library did.
struct BackfillReport {
  int64_t matched = 0;
  int64_t price_filled = 0;
  int64_t manufacturer_filled = 0;
  int64_t metadata_filled = 0;
  int64_t unmatched = 0;
  bool operator==(const BackfillReport&) const = default;
};
inline auto json_record(json::Tag<BackfillReport>) {
  using R = BackfillReport;
  return json::record<R>("BackfillReport",
      json::field("matched", &R::matched),
      json::field("price_filled", &R::price_filled),
      json::field("manufacturer_filled", &R::manufacturer_filled),
      json::field("metadata_filled", &R::metadata_filled),
      json::field("unmatched", &R::unmatched));
}

// The values a clipping's data and row give an alternative.
struct ClippingValues {
  std::optional<double> price;  // above 0 only
  std::optional<std::string> currency;  // three letters, upper-cased
  std::optional<std::string> supplier, sku, material, finish, color, collection, description, source_url;
  std::optional<double> width_mm, height_mm, depth_mm;
  std::optional<std::string> spec_json;  // the data text, unchanged
};
// `data` is the pin's data text (anything that is not JSON gives no
// fields), `url` its page column.
ClippingValues clipping_values(std::string_view data, const std::optional<std::string>& url);

// Fills the live alternative's empty columns from `v`, raising the report's
// three fill counters; one transaction, no change-log rows.
void fill_alternative(db::Connection& project, std::string_view now, std::string_view alt_id, const ClippingValues& v,
                      library::clippings::BackfillReport& report);

// The whole run over the open project's live alternatives: one count of
// the library's pins with images, then one lookup of the newest pin per
// alternative that shows an image. The fills go only into the file whose
// alternatives were listed. AppError NoProjectOpen without a project (also
// one closed part-way) or while signed out; Invalid "PATH is no longer the
// open project; nothing was written" once another file is open.
library::clippings::BackfillReport fill_alternatives_from_library(dispatch::Ctx& ctx);

}  // namespace mosk::library::clippings

// Read and written once, in library/clippings/fill_alternatives.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::library::clippings::BackfillReport)
