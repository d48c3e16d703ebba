#pragma once
// Records that commands write and never read back: rows of the project's
// tables, small command answers, the versions repair log and the library
// catalogue's products. Every key is always written, none as null; a column
// holding JSON text is written as a string. Rows that the command-reply
// records give (change counts, slot attachments, presentation cells, the
// catalogue listing) and the search answers (records/search.h) are not
// repeated here.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// The render information of an image (`image_render_info`).
struct ImageRenderInfo {
  bool has_cutout = false;
  std::string preference;
  bool shows_cutout = false;
  std::optional<std::string> skip_reason;
  bool operator==(const ImageRenderInfo&) const = default;
};
inline auto json_record(json::Tag<ImageRenderInfo>) {
  using R = ImageRenderInfo;
  return json::record<R>("ImageRenderInfo",
      json::field("has_cutout", &R::has_cutout),
      json::field("preference", &R::preference),
      json::field("shows_cutout", &R::shows_cutout),
      json::field("skip_reason", &R::skip_reason));
}

// An image as stored by an import.
struct ImportedImage {
  std::string hash;
  std::string mime;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImportedImage&) const = default;
};
inline auto json_record(json::Tag<ImportedImage>) {
  using R = ImportedImage;
  return json::record<R>("ImportedImage",
      json::field("hash", &R::hash),
      json::field("mime", &R::mime),
      json::field("width", &R::width),
      json::field("height", &R::height));
}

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

struct Scheme {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  double position = 0;
  std::optional<std::string> room;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Scheme&) const = default;
};
inline auto json_record(json::Tag<Scheme>) {
  using R = Scheme;
  return json::record<R>("Scheme",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("description", &R::description),
      json::field("position", &R::position),
      json::field("room", &R::room),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct Presentation {
  std::string id;
  std::string name;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Presentation&) const = default;
};
inline auto json_record(json::Tag<Presentation>) {
  using R = Presentation;
  return json::record<R>("Presentation",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct PresentationRoom {
  std::string id;
  std::string presentation_id;
  std::string room;
  std::string scheme_id;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresentationRoom&) const = default;
};
inline auto json_record(json::Tag<PresentationRoom>) {
  using R = PresentationRoom;
  return json::record<R>("PresentationRoom",
      json::field("id", &R::id),
      json::field("presentation_id", &R::presentation_id),
      json::field("room", &R::room),
      json::field("scheme_id", &R::scheme_id),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct RoomOrderEntry {
  std::string room_name;
  int64_t position = 0;
  bool operator==(const RoomOrderEntry&) const = default;
};
inline auto json_record(json::Tag<RoomOrderEntry>) {
  using R = RoomOrderEntry;
  return json::record<R>("RoomOrderEntry",
      json::field("room_name", &R::room_name),
      json::field("position", &R::position));
}

// One row of `room_prefixes`: a room name and its room code.
struct RoomPrefix {
  std::string room_name;
  std::string prefix;
  bool operator==(const RoomPrefix&) const = default;
};
inline auto json_record(json::Tag<RoomPrefix>) {
  using R = RoomPrefix;
  return json::record<R>("RoomPrefix",
      json::field("room_name", &R::room_name),
      json::field("prefix", &R::prefix));
}

struct Version {
  std::string id;
  std::string name;
  int64_t ordinal = 0;
  std::string status;
  std::optional<std::string> presentation_id;
  std::optional<std::string> note;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Version&) const = default;
};
inline auto json_record(json::Tag<Version>) {
  using R = Version;
  return json::record<R>("Version",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("ordinal", &R::ordinal),
      json::field("status", &R::status),
      json::field("presentationId", &R::presentation_id),
      json::field("note", &R::note),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

struct ColorSwatch {
  std::string id;
  std::string hex;
  std::optional<std::string> name;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ColorSwatch&) const = default;
};
inline auto json_record(json::Tag<ColorSwatch>) {
  using R = ColorSwatch;
  return json::record<R>("ColorSwatch",
      json::field("id", &R::id),
      json::field("hex", &R::hex),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct Board {
  std::string id;
  std::string name;
  std::string background;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  std::string render_quality;
  bool operator==(const Board&) const = default;
};
inline auto json_record(json::Tag<Board>) {
  using R = Board;
  return json::record<R>("Board",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("background", &R::background),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("render_quality", &R::render_quality));
}

// `data` is the stored JSON text, written as a string.
struct BoardItem {
  std::string id;
  std::string board_id;
  std::string type;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int64_t z_index = 0;
  double rotation = 0;
  std::string data;
  std::optional<std::string> parent_id;
  double child_order = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> render_quality;
  std::optional<std::string> layer_id;
  bool operator==(const BoardItem&) const = default;
};
inline auto json_record(json::Tag<BoardItem>) {
  using R = BoardItem;
  return json::record<R>("BoardItem",
      json::field("id", &R::id),
      json::field("board_id", &R::board_id),
      json::field("type", &R::type),
      json::field("x", &R::x),
      json::field("y", &R::y),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("z_index", &R::z_index),
      json::field("rotation", &R::rotation),
      json::field("data", &R::data),
      json::field("parent_id", &R::parent_id),
      json::field("child_order", &R::child_order),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("render_quality", &R::render_quality),
      json::field("layer_id", &R::layer_id));
}

// A layer of a board's own stack; the flags are stored as 0/1.
struct BoardLayer {
  std::string id;
  std::string board_id;
  std::string name;
  double position = 0;
  bool visible = true;
  bool locked = false;
  bool printable = true;
  bool is_default = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const BoardLayer&) const = default;
};
inline auto json_record(json::Tag<BoardLayer>) {
  using R = BoardLayer;
  return json::record<R>("BoardLayer",
      json::field("id", &R::id),
      json::field("board_id", &R::board_id),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("visible", &R::visible),
      json::field("locked", &R::locked),
      json::field("printable", &R::printable),
      json::field("is_default", &R::is_default),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// A plan drawing: one logical sheet, the same in every version.
struct Drawing {
  std::string id;
  std::optional<std::string> space_id;
  std::string name;
  std::string kind;
  std::optional<std::string> sheet_group;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Drawing&) const = default;
};
inline auto json_record(json::Tag<Drawing>) {
  using R = Drawing;
  return json::record<R>("Drawing",
      json::field("id", &R::id),
      json::field("spaceId", &R::space_id),
      json::field("name", &R::name),
      json::field("kind", &R::kind),
      json::field("sheetGroup", &R::sheet_group),
      json::field("position", &R::position),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// The file that shows a drawing in one version.
struct VersionDrawing {
  std::string id;
  std::string version_id;
  std::string drawing_id;
  std::string asset_hash;
  std::string source_format;
  int64_t page_count = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const VersionDrawing&) const = default;
};
inline auto json_record(json::Tag<VersionDrawing>) {
  using R = VersionDrawing;
  return json::record<R>("VersionDrawing",
      json::field("id", &R::id),
      json::field("versionId", &R::version_id),
      json::field("drawingId", &R::drawing_id),
      json::field("assetHash", &R::asset_hash),
      json::field("sourceFormat", &R::source_format),
      json::field("pageCount", &R::page_count),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// The cached raster of one page of a version drawing.
struct DrawingPage {
  std::string id;
  std::string version_drawing_id;
  int64_t page_index = 0;
  std::optional<std::string> render_hash;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::string created_at;
  std::string updated_at;
  bool operator==(const DrawingPage&) const = default;
};
inline auto json_record(json::Tag<DrawingPage>) {
  using R = DrawingPage;
  return json::record<R>("DrawingPage",
      json::field("id", &R::id),
      json::field("versionDrawingId", &R::version_drawing_id),
      json::field("pageIndex", &R::page_index),
      json::field("renderHash", &R::render_hash),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

struct PlanMarkupElement {
  std::string id;
  std::string version_id;
  std::string drawing_id;
  int64_t page_index = 0;
  std::string kind;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int64_t z_index = 0;
  double rotation = 0;
  std::string data;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PlanMarkupElement&) const = default;
};
inline auto json_record(json::Tag<PlanMarkupElement>) {
  using R = PlanMarkupElement;
  return json::record<R>("PlanMarkupElement",
      json::field("id", &R::id),
      json::field("versionId", &R::version_id),
      json::field("drawingId", &R::drawing_id),
      json::field("pageIndex", &R::page_index),
      json::field("kind", &R::kind),
      json::field("x", &R::x),
      json::field("y", &R::y),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("zIndex", &R::z_index),
      json::field("rotation", &R::rotation),
      json::field("data", &R::data),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

struct PriceApproval {
  std::string id;
  std::string approved_at;
  std::optional<std::string> approved_by;
  std::optional<std::string> note;
  std::optional<std::string> superseded_by;
  std::string created_at;
  std::string updated_at;
  std::optional<double> contingency_pct;
  std::optional<double> contingency_total;
  std::optional<double> contingency_vat_total;
  bool operator==(const PriceApproval&) const = default;
};
inline auto json_record(json::Tag<PriceApproval>) {
  using R = PriceApproval;
  return json::record<R>("PriceApproval",
      json::field("id", &R::id),
      json::field("approved_at", &R::approved_at),
      json::field("approved_by", &R::approved_by),
      json::field("note", &R::note),
      json::field("superseded_by", &R::superseded_by),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("contingency_pct", &R::contingency_pct),
      json::field("contingency_total", &R::contingency_total),
      json::field("contingency_vat_total", &R::contingency_vat_total));
}

struct PriceApprovalLine {
  std::string id;
  std::string approval_id;
  std::string product_id;
  std::string alternative_id;
  std::string currency;
  double net_amount = 0;
  double markup_pct = 0;
  double vat_rate_pct = 0;
  double vat_amount = 0;
  double gross_amount = 0;
  std::string created_at;
  bool before_exact_rounding = false;
  bool operator==(const PriceApprovalLine&) const = default;
};
inline auto json_record(json::Tag<PriceApprovalLine>) {
  using R = PriceApprovalLine;
  return json::record<R>("PriceApprovalLine",
      json::field("id", &R::id),
      json::field("approval_id", &R::approval_id),
      json::field("product_id", &R::product_id),
      json::field("alternative_id", &R::alternative_id),
      json::field("currency", &R::currency),
      json::field("net_amount", &R::net_amount),
      json::field("markup_pct", &R::markup_pct),
      json::field("vat_rate_pct", &R::vat_rate_pct),
      json::field("vat_amount", &R::vat_amount),
      json::field("gross_amount", &R::gross_amount),
      json::field("created_at", &R::created_at),
      json::field("before_exact_rounding", &R::before_exact_rounding));
}

struct ImageData {
  std::string hash;
  std::string mime;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string data_url;
  bool operator==(const ImageData&) const = default;
};
inline auto json_record(json::Tag<ImageData>) {
  using R = ImageData;
  return json::record<R>("ImageData",
      json::field("hash", &R::hash),
      json::field("mime", &R::mime),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("data_url", &R::data_url));
}

struct CutoutRef {
  std::string hash;
  std::string method;
  bool operator==(const CutoutRef&) const = default;
};
inline auto json_record(json::Tag<CutoutRef>) {
  using R = CutoutRef;
  return json::record<R>("CutoutRef",
      json::field("hash", &R::hash),
      json::field("method", &R::method));
}

struct PdfBackfillTarget {
  std::string hash;
  std::string file_name;
  bool operator==(const PdfBackfillTarget&) const = default;
};
inline auto json_record(json::Tag<PdfBackfillTarget>) {
  using R = PdfBackfillTarget;
  return json::record<R>("PdfBackfillTarget",
      json::field("hash", &R::hash),
      json::field("file_name", &R::file_name));
}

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

struct PermitCategoryRow {
  std::string id;
  std::string name;
  std::string origin;
  int64_t position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PermitCategoryRow&) const = default;
};
inline auto json_record(json::Tag<PermitCategoryRow>) {
  using R = PermitCategoryRow;
  return json::record<R>("PermitCategoryRow",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("origin", &R::origin),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct PermitDateCategoryRow {
  std::string id;
  std::string name;
  std::string origin;
  std::optional<std::string> note;
  int64_t position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PermitDateCategoryRow&) const = default;
};
inline auto json_record(json::Tag<PermitDateCategoryRow>) {
  using R = PermitDateCategoryRow;
  return json::record<R>("PermitDateCategoryRow",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("origin", &R::origin),
      json::field("note", &R::note),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct OverlayLayerRow {
  std::string id;
  std::string attachment_id;
  std::string name;
  double position = 0;
  bool visible = false;
  bool locked = false;
  bool printable = false;
  bool is_default = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const OverlayLayerRow&) const = default;
};
inline auto json_record(json::Tag<OverlayLayerRow>) {
  using R = OverlayLayerRow;
  return json::record<R>("OverlayLayerRow",
      json::field("id", &R::id),
      json::field("attachment_id", &R::attachment_id),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("visible", &R::visible),
      json::field("locked", &R::locked),
      json::field("printable", &R::printable),
      json::field("is_default", &R::is_default),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct FormValues {
  std::string attachment_id;
  std::string values_json;
  std::string updated_at;
  bool operator==(const FormValues&) const = default;
};
inline auto json_record(json::Tag<FormValues>) {
  using R = FormValues;
  return json::record<R>("FormValues",
      json::field("attachment_id", &R::attachment_id),
      json::field("values_json", &R::values_json),
      json::field("updated_at", &R::updated_at));
}

struct SpaceNode {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<std::string> parent_id;
  int64_t depth = 0;
  std::string path;
  std::optional<std::string> prefix;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const SpaceNode&) const = default;
};
inline auto json_record(json::Tag<SpaceNode>) {
  using R = SpaceNode;
  return json::record<R>("SpaceNode",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("kind", &R::kind),
      json::field("parentId", &R::parent_id),
      json::field("depth", &R::depth),
      json::field("path", &R::path),
      json::field("prefix", &R::prefix),
      json::field("position", &R::position),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

struct Note {
  std::string id;
  std::string body;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Note&) const = default;
};
inline auto json_record(json::Tag<Note>) {
  using R = Note;
  return json::record<R>("Note",
      json::field("id", &R::id),
      json::field("body", &R::body),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct PlanPin {
  std::string id;
  std::string version_id;
  std::string drawing_id;
  int64_t page_index = 0;
  std::string product_id;
  std::string geometry_type;
  std::string geometry;
  int64_t count = 0;
  bool needs_verify = false;
  std::optional<std::string> label;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PlanPin&) const = default;
};
inline auto json_record(json::Tag<PlanPin>) {
  using R = PlanPin;
  return json::record<R>("PlanPin",
      json::field("id", &R::id),
      json::field("versionId", &R::version_id),
      json::field("drawingId", &R::drawing_id),
      json::field("pageIndex", &R::page_index),
      json::field("productId", &R::product_id),
      json::field("geometryType", &R::geometry_type),
      json::field("geometry", &R::geometry),
      json::field("count", &R::count),
      json::field("needsVerify", &R::needs_verify),
      json::field("label", &R::label),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

struct ProductCategory {
  std::string id;
  std::string name;
  std::string origin;
  int64_t position = 0;
  bool hidden = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ProductCategory&) const = default;
};
inline auto json_record(json::Tag<ProductCategory>) {
  using R = ProductCategory;
  return json::record<R>("ProductCategory",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("origin", &R::origin),
      json::field("position", &R::position),
      json::field("hidden", &R::hidden),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct ByggesakCase {
  std::string id;
  std::string name;
  std::optional<std::string> case_type;
  std::string country;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> neighbor_notice_sent_date;
  std::optional<std::string> application_submitted_date;
  std::optional<std::string> supplement_requested_date;
  std::optional<std::string> supplement_provided_date;
  std::optional<std::string> extended_processing_deadline_date;
  std::optional<std::string> permit_granted_date;
  std::optional<std::string> review_track;
  std::optional<std::string> review_track_source;
  bool operator==(const ByggesakCase&) const = default;
};
inline auto json_record(json::Tag<ByggesakCase>) {
  using R = ByggesakCase;
  return json::record<R>("ByggesakCase",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("case_type", &R::case_type),
      json::field("country", &R::country),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("neighbor_notice_sent_date", &R::neighbor_notice_sent_date),
      json::field("application_submitted_date", &R::application_submitted_date),
      json::field("supplement_requested_date", &R::supplement_requested_date),
      json::field("supplement_provided_date", &R::supplement_provided_date),
      json::field("extended_processing_deadline_date", &R::extended_processing_deadline_date),
      json::field("permit_granted_date", &R::permit_granted_date),
      json::field("review_track", &R::review_track),
      json::field("review_track_source", &R::review_track_source));
}


struct CatalogUsedIn {
  std::string project_id;
  std::string project_name;
  std::optional<std::string> room_label;
  bool operator==(const CatalogUsedIn&) const = default;
};
inline auto json_record(json::Tag<CatalogUsedIn>) {
  using R = CatalogUsedIn;
  return json::record<R>("CatalogUsedIn",
      json::field("projectId", &R::project_id),
      json::field("projectName", &R::project_name),
      json::field("roomLabel", &R::room_label));
}

struct CatalogAlternativeUsage {
  std::string id;
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<double> qty;
  std::optional<std::string> unit;
  std::optional<std::string> currency;
  std::optional<std::string> image_hash;
  std::optional<double> price;
  bool operator==(const CatalogAlternativeUsage&) const = default;
};
inline auto json_record(json::Tag<CatalogAlternativeUsage>) {
  using R = CatalogAlternativeUsage;
  return json::record<R>("CatalogAlternativeUsage",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("manufacturer", &R::manufacturer),
      json::field("qty", &R::qty),
      json::field("unit", &R::unit),
      json::field("currency", &R::currency),
      json::field("imageHash", &R::image_hash),
      json::field("price", &R::price));
}

struct CatalogProductUsage {
  std::string id;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> image_hash;
  int64_t alt_count = 0;
  std::vector<CatalogUsedIn> used_in;
  std::vector<CatalogAlternativeUsage> alternatives;
  bool operator==(const CatalogProductUsage&) const = default;
};
inline auto json_record(json::Tag<CatalogProductUsage>) {
  using R = CatalogProductUsage;
  return json::record<R>("CatalogProductUsage",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("category", &R::category),
      json::field("imageHash", &R::image_hash),
      json::field("altCount", &R::alt_count),
      json::field("usedIn", &R::used_in),
      json::field("alternatives", &R::alternatives));
}

// The progress of one lesson.
struct LearnProgress {
  std::string lesson_id;
  std::string status;
  std::optional<int64_t> seen_at;
  bool operator==(const LearnProgress&) const = default;
};
inline auto json_record(json::Tag<LearnProgress>) {
  using R = LearnProgress;
  return json::record<R>("LearnProgress", json::field("lesson_id", &R::lesson_id), json::field("status", &R::status),
                         json::field("seen_at", &R::seen_at));
}

// `image_render_info`'s rule: the cut-out shows when there is one and the
// preference is "cutout", or "auto" without a recorded skip reason.
bool shows_cutout(bool has_cutout, std::string_view preference, const std::optional<std::string>& skip_reason);

}  // namespace mosk::records

// Read and written once, in records/rows_instances.cpp.
#define MOSK_ROWS_RECORDS(X) \
  X(mosk::records::ImageRenderInfo) \
  X(mosk::records::ImportedImage) \
  X(mosk::records::BackfillReport) \
  X(mosk::records::Scheme) \
  X(mosk::records::Presentation) \
  X(mosk::records::PresentationRoom) \
  X(mosk::records::RoomOrderEntry) \
  X(mosk::records::RoomPrefix) \
  X(mosk::records::Version) \
  X(mosk::records::ColorSwatch) \
  X(mosk::records::Board) \
  X(mosk::records::BoardItem) \
  X(mosk::records::BoardLayer) \
  X(mosk::records::Drawing) \
  X(mosk::records::VersionDrawing) \
  X(mosk::records::DrawingPage) \
  X(mosk::records::PlanMarkupElement) \
  X(mosk::records::PriceApproval) \
  X(mosk::records::PriceApprovalLine) \
  X(mosk::records::ImageData) \
  X(mosk::records::CutoutRef) \
  X(mosk::records::PdfBackfillTarget) \
  X(mosk::records::FiledAssetRow) \
  X(mosk::records::PermitCategoryRow) \
  X(mosk::records::PermitDateCategoryRow) \
  X(mosk::records::OverlayLayerRow) \
  X(mosk::records::FormValues) \
  X(mosk::records::SpaceNode) \
  X(mosk::records::Note) \
  X(mosk::records::PlanPin) \
  X(mosk::records::ProductCategory) \
  X(mosk::records::ByggesakCase) \
  X(mosk::records::CatalogUsedIn) \
  X(mosk::records::CatalogAlternativeUsage) \
  X(mosk::records::CatalogProductUsage) \
  X(mosk::records::LearnProgress)
MOSK_ROWS_RECORDS(MOSK_JSON_RECORD_EXTERN)
