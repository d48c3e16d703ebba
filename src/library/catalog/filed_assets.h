#pragma once
// The filed-asset shelf: images, alternatives and products the user filed
// into the library for reuse across projects (filed_assets rows). The shelf
// lists the live ones, newest first; dismissing one hides it for good, the
// row stays. The catalogue reads and edits the same rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::library::catalog::filed_assets {

struct FiledAssetRow {
  std::string id;
  std::string kind;
  std::string name;
  std::optional<std::string> image_hash;
  std::string data;
  std::optional<std::string> source_note;
  std::string created_at;
  std::string updated_at;
  bool operator==(const FiledAssetRow&) const = default;
};
inline auto json_record(json::Tag<FiledAssetRow>) {
  using R = FiledAssetRow;
  return json::record<R>("FiledAssetRow",
      json::field("id", &R::id),
      json::field("kind", &R::kind),
      json::field("name", &R::name),
      json::field("imageHash", &R::image_hash),
      json::field("data", &R::data),
      json::field("sourceNote", &R::source_note),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// AppError Invalid "unknown filed asset kind: KIND" unless `kind` is exactly
// "product", "alternative" or "image".
void require_kind(std::string_view kind);

// A new asset "asset_" + UUID, `data` stored as given (never parsed). An
// image hash the library does not hold is refused by its foreign key.
FiledAssetRow create(dispatch::Write& w, const std::string& kind, const std::string& name,
                     const std::optional<std::string>& image_hash, const std::string& data,
                     const std::optional<std::string>& source_note);

// The LIKE pattern (escape "\") that finds `query` anywhere in a name,
// literally: "\", "%" and "_" match only themselves.
std::string contains_pattern(std::string_view query);

// The live assets, newest first; of one kind (exact) when given, and whose
// name contains `query` when given (ASCII letters in any case).
std::vector<FiledAssetRow> list(db::Connection& conn, const std::optional<std::string>& kind,
                                const std::optional<std::string>& query);

// Sets dismissed_at (and updated_at) of `id`; an unknown id changes nothing
// and is no error, a second dismissal moves the time.
void dismiss(dispatch::Write& w, const std::string& id);

}  // namespace mosk::library::catalog::filed_assets

// Read and written once, in library/catalog/filed_assets.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::library::catalog::filed_assets::FiledAssetRow)
