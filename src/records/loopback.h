#pragma once
// Bodies of the loopback server's pairing and pin requests (read only).
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct PairBody {
  std::optional<std::string> label;
  bool operator==(const PairBody&) const = default;
};
inline auto json_record(json::Tag<PairBody>) {
  return json::record<PairBody>("PairBody", json::field("label", &PairBody::label).or_default());
}

struct PinPayload {
  std::string kind = "link";
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> image_url;
  std::optional<Json> data;
  bool operator==(const PinPayload&) const = default;
};
inline auto json_record(json::Tag<PinPayload>) {
  using R = PinPayload;
  return json::record<R>("PinPayload", json::field("kind", &R::kind).or_value("link"),
                         json::field("url", &R::url).or_default(), json::field("title", &R::title).or_default(),
                         json::field("image_url", &R::image_url).or_default(),
                         json::field("data", &R::data).or_default());
}

// The name a pairing request is shown under: the body's label without its
// control characters (U+0000-U+001F, U+007F-U+009F, so a tab or line break
// between two words joins them), then split at white space and joined with
// one space, at most 60 characters; "Chrome" when the body does not read or
// nothing is left.
std::string pairing_label(std::string_view body);

}  // namespace mosk::records

// Read and written once, in records/loopback_instances.cpp.
#define MOSK_LOOPBACK_RECORDS(X) \
  X(mosk::records::PairBody) \
  X(mosk::records::PinPayload)
MOSK_LOOPBACK_RECORDS(MOSK_JSON_RECORD_EXTERN)
