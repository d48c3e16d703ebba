#pragma once
// A project's print options (paper, margins, typography, what to print,
// header and footer) and the page margins they hold. Object form only, with
// an open part: every key not named here is kept with its value, ordered by
// key (a repeated one keeps its last value), and written after the named
// ones, so options of a newer interface survive. The backend interprets none
// of the values.
#include <string>

#include "json/record.h"
#include "json/record_instances.h"
#include "json/value.h"

namespace mosk::records {

namespace json = mosk::json;

// Millimetres; read from an object or an array [top, right, bottom, left].
struct PrintMargins {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
  bool operator==(const PrintMargins&) const = default;
};
inline auto json_record(json::Tag<PrintMargins>) {
  using T = PrintMargins;
  return json::record<T>("PrintMargins", json::field("top", &T::top), json::field("right", &T::right),
                         json::field("bottom", &T::bottom), json::field("left", &T::left));
}

struct SpecPrintSettings {
  std::string paper_size;
  std::string orientation;
  PrintMargins margins;
  std::string font_family;
  double base_font_size = 0;
  double heading_scale = 0;
  bool include_images = false;
  std::string image_size;
  bool include_cover = false;
  bool include_project_total = false;
  bool include_room_subtotals = false;
  bool include_demand_lines = false;
  bool include_source_urls = false;
  bool include_notes = false;
  bool include_custom_fields = true;
  bool show_status = false;
  std::string header_text;
  std::string footer_text;
  bool show_page_numbers = false;
  Json extra = Json::object();  // the open part: an object, members sorted by key
  bool operator==(const SpecPrintSettings&) const = default;
};
inline auto json_record(json::Tag<SpecPrintSettings>) {
  using T = SpecPrintSettings;
  return json::record<T>("SpecPrintSettings", json::field("paperSize", &T::paper_size),
                         json::field("orientation", &T::orientation), json::field("margins", &T::margins),
                         json::field("fontFamily", &T::font_family),
                         json::field("baseFontSize", &T::base_font_size),
                         json::field("headingScale", &T::heading_scale),
                         json::field("includeImages", &T::include_images),
                         json::field("imageSize", &T::image_size), json::field("includeCover", &T::include_cover),
                         json::field("includeProjectTotal", &T::include_project_total),
                         json::field("includeRoomSubtotals", &T::include_room_subtotals),
                         json::field("includeDemandLines", &T::include_demand_lines),
                         json::field("includeSourceUrls", &T::include_source_urls),
                         json::field("includeNotes", &T::include_notes),
                         json::field("includeCustomFields", &T::include_custom_fields).or_value(true),
                         json::field("showStatus", &T::show_status).or_default(),
                         json::field("headerText", &T::header_text), json::field("footerText", &T::footer_text),
                         json::field("showPageNumbers", &T::show_page_numbers))
      .keep_unknown(&T::extra);
}

}  // namespace mosk::records

// Read and written once, in records/print_settings_instances.cpp.
#define MOSK_PRINT_SETTINGS_RECORDS(X) \
  X(mosk::records::PrintMargins) \
  X(mosk::records::SpecPrintSettings)
MOSK_PRINT_SETTINGS_RECORDS(MOSK_JSON_RECORD_EXTERN)
