#pragma once
// The chosen alternative sent with an AI summary request, and the request body.
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct ChosenAlternative {
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<double> unit_price;
  std::optional<std::string> currency;
  std::optional<double> qty;
  std::optional<std::string> item_no;
  std::optional<std::string> description;
  bool operator==(const ChosenAlternative&) const = default;
};
inline auto json_record(json::Tag<ChosenAlternative>) {
  using R = ChosenAlternative;
  return json::record<R>("ChosenAlternative", json::field("name", &R::name),
                         json::field("manufacturer", &R::manufacturer).skip_if_none(),
                         json::field("unitPrice", &R::unit_price).skip_if_none(),
                         json::field("currency", &R::currency).skip_if_none(),
                         json::field("qty", &R::qty).skip_if_none(),
                         json::field("itemNo", &R::item_no).skip_if_none(),
                         json::field("description", &R::description).skip_if_none());
}

// {"chosenAlternative":{...},"productName":...,"room":...} compact, every
// object's keys in ascending byte order; `room` left out when none.
std::string summary_request_body(const std::string& product_name, const std::optional<std::string>& room,
                                 const ChosenAlternative& alt);

}  // namespace mosk::records

// Read and written once, in records/summary_request_instances.cpp.
#define MOSK_SUMMARY_REQUEST_RECORDS(X) \
  X(mosk::records::ChosenAlternative)
MOSK_SUMMARY_REQUEST_RECORDS(MOSK_JSON_RECORD_EXTERN)
