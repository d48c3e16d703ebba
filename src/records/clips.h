#pragma once
// Records of captured products: the clip metadata of an alternative (a
// command argument and reply), the body of the browser clipper's loopback
// call, the hosted backend's cloud clips, clip tokens, paired browsers and
// AI summaries. Readers are lenient where the sender is: unknown keys are
// skipped (the clip payload keeps them), cloud clips and paired browsers
// accept a second spelling of many keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// The thirty clip-metadata columns of an alternative. The three *_json
// texts are kept as given, never checked.
struct ClipMetadata {
  std::optional<std::string> sku;
  std::optional<std::string> supplier;
  std::optional<std::string> collection;
  std::optional<std::string> source_url;
  std::optional<std::string> dims_raw;
  std::optional<std::string> dims_unit;
  std::optional<double> width_mm;
  std::optional<double> height_mm;
  std::optional<double> depth_mm;
  std::optional<double> thickness_mm;
  std::optional<double> diameter_mm;
  std::optional<double> weight_kg;
  std::optional<double> coverage_per_unit;
  std::optional<std::string> coverage_unit;
  std::optional<std::string> material;
  std::optional<std::string> finish;
  std::optional<std::string> color;
  std::optional<std::string> country_of_origin;
  std::optional<std::string> description;
  std::optional<std::string> clip_note;
  std::optional<std::string> lead_time;
  std::optional<std::string> epd_url;
  std::optional<std::string> epd_number;
  std::optional<double> gwp_kg_co2;
  std::optional<double> recycled_content_pct;
  std::string certifications_json = "[]";
  std::string ai_tags_json = "{}";
  std::string ai_filled_fields = "[]";
  std::optional<std::string> clip_source;
  std::optional<std::string> cloud_clip_id;
  bool operator==(const ClipMetadata&) const = default;
};
inline auto json_record(json::Tag<ClipMetadata>) {
  using R = ClipMetadata;
  using json::field;
  return json::record<R>(
      "ClipMetadata", field("sku", &R::sku), field("supplier", &R::supplier), field("collection", &R::collection),
      field("source_url", &R::source_url), field("dims_raw", &R::dims_raw), field("dims_unit", &R::dims_unit),
      field("width_mm", &R::width_mm), field("height_mm", &R::height_mm), field("depth_mm", &R::depth_mm),
      field("thickness_mm", &R::thickness_mm), field("diameter_mm", &R::diameter_mm),
      field("weight_kg", &R::weight_kg), field("coverage_per_unit", &R::coverage_per_unit),
      field("coverage_unit", &R::coverage_unit), field("material", &R::material), field("finish", &R::finish),
      field("color", &R::color), field("country_of_origin", &R::country_of_origin),
      field("description", &R::description), field("clip_note", &R::clip_note), field("lead_time", &R::lead_time),
      field("epd_url", &R::epd_url), field("epd_number", &R::epd_number), field("gwp_kg_co2", &R::gwp_kg_co2),
      field("recycled_content_pct", &R::recycled_content_pct), field("certifications_json", &R::certifications_json),
      field("ai_tags_json", &R::ai_tags_json), field("ai_filled_fields", &R::ai_filled_fields),
      field("clip_source", &R::clip_source), field("cloud_clip_id", &R::cloud_clip_id));
}

// The body of a capture sent to the loopback route. Object form only; every
// member other than the four named ones is kept in `extra` (sorted by key,
// the last of a repeated key winning).
struct ClipPayload {
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::string> image_url;
  std::optional<std::string> image_url_camel;  // the key `imageUrl`
  Json extra = Json::object();
  bool operator==(const ClipPayload&) const = default;

  // `image_url` whenever it is given (even empty), else `imageUrl`.
  const std::optional<std::string>& image_address() const { return image_url ? image_url : image_url_camel; }
};
inline auto json_record(json::Tag<ClipPayload>) {
  using R = ClipPayload;
  return json::record<R>("ClipPayload", json::field("name", &R::name), json::field("url", &R::url),
                         json::field("image_url", &R::image_url), json::field("imageUrl", &R::image_url_camel))
      .keep_unknown(&R::extra);
}

// One pending row of the hosted backend's capture queue. Only `id` is
// required; the measurements and lists marked Json are kept as sent.
struct CloudClip {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::string> image_url;
  std::optional<std::string> sku;
  std::optional<std::string> supplier;
  std::optional<Json> price;
  std::optional<std::string> currency;
  std::optional<std::string> dims;
  std::optional<std::string> dims_unit;
  std::optional<Json> width_mm;
  std::optional<Json> height_mm;
  std::optional<Json> depth_mm;
  std::optional<Json> thickness_mm;
  std::optional<Json> diameter_mm;
  std::optional<Json> weight_kg;
  std::optional<Json> coverage_per_unit;
  std::optional<std::string> coverage_unit;
  std::optional<std::string> material;
  std::optional<std::string> finish;
  std::optional<std::string> color;
  std::optional<std::string> colour;
  std::optional<std::string> collection;
  std::optional<std::string> description;
  std::optional<std::string> country_of_origin;
  std::optional<std::string> lead_time;
  std::optional<std::string> epd_url;
  std::optional<std::string> epd_number;
  std::optional<Json> gwp_kg_co2;
  std::optional<Json> recycled_content_pct;
  std::optional<Json> certifications;
  std::optional<Json> pdf_urls;
  std::optional<std::string> raw_spec_data;
  std::optional<std::string> note;
  std::optional<std::string> location;
  std::optional<std::vector<std::string>> images;
  std::optional<uint32_t> images_found;
  std::optional<bool> image_picked;
  std::optional<bool> price_includes_vat;
  std::optional<Json> tags;
  std::optional<std::string> source;
  std::optional<std::string> created_at;
  bool operator==(const CloudClip&) const = default;

  // The image of the pin saved from this clip: `imageUrl` when not empty,
  // else the first of `images` when not empty, else none.
  std::optional<std::string> pin_image_url() const;
};
inline auto json_record(json::Tag<CloudClip>) {
  using R = CloudClip;
  // Every field but `id` may be missing, also at the end of the array form.
  auto opt = [](std::string_view key, auto R::*member) { return json::field(key, member).or_default(); };
  return json::record<R>(
      "CloudClip", json::field("id", &R::id), opt("name", &R::name),
      opt("url", &R::url).alias("sourceUrl").alias("source_url"), opt("imageUrl", &R::image_url).alias("image_url"),
      opt("sku", &R::sku), opt("supplier", &R::supplier), opt("price", &R::price), opt("currency", &R::currency),
      opt("dims", &R::dims), opt("dimsUnit", &R::dims_unit).alias("dims_unit"),
      opt("widthMm", &R::width_mm).alias("width_mm"), opt("heightMm", &R::height_mm).alias("height_mm"),
      opt("depthMm", &R::depth_mm).alias("depth_mm"), opt("thicknessMm", &R::thickness_mm).alias("thickness_mm"),
      opt("diameterMm", &R::diameter_mm).alias("diameter_mm"), opt("weightKg", &R::weight_kg).alias("weight_kg"),
      opt("coveragePerUnit", &R::coverage_per_unit).alias("coverage_per_unit"),
      opt("coverageUnit", &R::coverage_unit).alias("coverage_unit"), opt("material", &R::material),
      opt("finish", &R::finish), opt("color", &R::color), opt("colour", &R::colour),
      opt("collection", &R::collection), opt("description", &R::description),
      opt("countryOfOrigin", &R::country_of_origin).alias("country_of_origin"),
      opt("leadTime", &R::lead_time).alias("lead_time"), opt("epdUrl", &R::epd_url).alias("epd_url"),
      opt("epdNumber", &R::epd_number).alias("epd_number"), opt("gwpKgCo2", &R::gwp_kg_co2).alias("gwp_kg_co2"),
      opt("recycledContentPct", &R::recycled_content_pct).alias("recycled_content_pct"),
      opt("certifications", &R::certifications), opt("pdfUrls", &R::pdf_urls).alias("pdf_urls"),
      opt("rawSpecData", &R::raw_spec_data).alias("raw_spec_data"), opt("note", &R::note),
      opt("location", &R::location), opt("images", &R::images),
      opt("images_found", &R::images_found).alias("imagesFound"),
      opt("image_picked", &R::image_picked).alias("imagePicked"),
      opt("price_includes_vat", &R::price_includes_vat).alias("priceIncludesVat"), opt("tags", &R::tags),
      opt("source", &R::source), opt("created_at", &R::created_at));
}

// A listing of the capture queue, as the backend sends it: an array of clips.
std::vector<CloudClip> read_cloud_clips(std::string_view body);

// The answer to issuing a clip token. `token` is a secret.
struct IssuedToken {
  std::string id;
  std::string token;
  bool operator==(const IssuedToken&) const = default;
};
inline auto json_record(json::Tag<IssuedToken>) {
  return json::record<IssuedToken>("IssuedToken", json::field("id", &IssuedToken::id),
                                   json::field("token", &IssuedToken::token));
}

// A paired browser: read from the backend's snake_case rows, written in
// camelCase for the interface.
struct PairedBrowser {
  std::string id;
  std::string label;
  std::string created_at;
  std::optional<std::string> last_used_at;
  bool operator==(const PairedBrowser&) const = default;
};
inline auto json_record(json::Tag<PairedBrowser>) {
  using R = PairedBrowser;
  return json::record<R>("PairedBrowser", json::field("id", &R::id), json::field("label", &R::label),
                         json::field("createdAt", &R::created_at).alias("created_at"),
                         json::field("lastUsedAt", &R::last_used_at).alias("last_used_at").or_default());
}

struct SummarizeResponse {
  std::string summary;
  bool operator==(const SummarizeResponse&) const = default;
};
inline auto json_record(json::Tag<SummarizeResponse>) {
  return json::record<SummarizeResponse>("SummarizeResponse", json::field("summary", &SummarizeResponse::summary));
}

}  // namespace mosk::records

// Read and written once, in records/clips_instances.cpp.
#define MOSK_CLIPS_RECORDS(X) \
  X(mosk::records::ClipMetadata) \
  X(mosk::records::ClipPayload) \
  X(mosk::records::CloudClip) \
  X(mosk::records::IssuedToken) \
  X(mosk::records::PairedBrowser) \
  X(mosk::records::SummarizeResponse)
MOSK_CLIPS_RECORDS(MOSK_JSON_RECORD_EXTERN)
