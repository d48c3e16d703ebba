#pragma once
// Event payloads built from records. The library selection event carries a
// LibrarySelection (arguments.h), or null when nothing is selected.
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// The payload of "settings:changed": a stored setting and its value.
struct SettingEntry {
  std::string key;
  Json value;
  bool operator==(const SettingEntry&) const = default;
};
inline auto json_record(json::Tag<SettingEntry>) {
  return json::record<SettingEntry>("SettingEntry", json::field("key", &SettingEntry::key),
                                    json::field("value", &SettingEntry::value));
}

}  // namespace mosk::records

// Read and written once, in records/events_instances.cpp.
#define MOSK_EVENTS_RECORDS(X) \
  X(mosk::records::SettingEntry)
MOSK_EVENTS_RECORDS(MOSK_JSON_RECORD_EXTERN)
