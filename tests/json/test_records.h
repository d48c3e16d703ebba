/*
 * Defines small value types together with the descriptions that map them to JSON, giving the
 * reader and writer one example of each rule they must keep. Each description is an overload
 * taking json::Tag of its type, in that type's namespace, so argument-dependent lookup can find
 * it. The order of the json::field calls is part of the format: it sets the positions in the array
 * form and the order in which members are written. Defaulted equality on the types lets a test
 * compare a whole record after a round trip.
 */
#pragma once
// Small records shaped like the program's, used by the JSON tests.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"

namespace mosk::json_test {

namespace json = mosk::json;

// Tests build these types with positional braces, so reordering the members silently swaps values
// of the same type.
struct Selection {
  std::string product_id;
  std::string product_name;
  bool operator==(const Selection&) const = default;
};
inline auto json_record(json::Tag<Selection>) {
  return json::record<Selection>("LibrarySelection", json::field("productId", &Selection::product_id),
                                 json::field("productName", &Selection::product_name));
}

struct Entry {
  std::string path;
  std::string name;
  int64_t opened = 0;
  std::optional<std::string> note;
  // Starts at 0 in C++, while a JSON entry without share gets 1.0 from its record; the difference
  // shows which default was applied.
  double share = 0;
  std::vector<std::string> tags;
  bool pinned = false;
  bool operator==(const Entry&) const = default;
};
inline auto json_record(json::Tag<Entry>) {
  // Fields with defaults stand at the end, so an array may stop after note. Adding a field without
  // a default behind them would make the short arrays in the tests fail.
  return json::record<Entry>("RecentEntry", json::field("path", &Entry::path),
                             json::field("name", &Entry::name), json::field("opened", &Entry::opened),
                             json::field("note", &Entry::note), json::field("share", &Entry::share).or_value(1.0),
                             json::field("tags", &Entry::tags).or_default(),
                             json::field("pinned", &Entry::pinned).or_default());
}

struct Store {
  std::vector<Entry> entries;
  bool operator==(const Store&) const = default;
};
inline auto json_record(json::Tag<Store>) {
  return json::record<Store>("RecentStore", json::field("entries", &Store::entries));
}

struct Facts {
  std::optional<std::string> latest;
  bool operator==(const Facts&) const = default;
};
// With a single optional field, an object holding just unknown keys is acceptable, which lets
// tests aim at the skipping of values.
inline auto json_record(json::Tag<Facts>) {
  return json::record<Facts>("CorrespondenceFacts", json::field("latest", &Facts::latest));
}

struct Version {
  std::string id;
  std::string label;
  bool operator==(const Version&) const = default;
};
inline auto json_record(json::Tag<Version>) {
  return json::record<Version>("CurrentVersionFacts", json::field("id", &Version::id),
                               json::field("label", &Version::label));
}

enum class DueReason { Overdue, DueSoon, HighPriorityOnly };
// The strings are the JSON spelling and are independent of the enumerator names, so renaming an
// enumerator leaves the format alone.
inline auto json_enum(json::Tag<DueReason>) {
  return json::enumeration<DueReason>("DueReason", {{DueReason::Overdue, "overdue"},
                                                    {DueReason::DueSoon, "due_soon"},
                                                    {DueReason::HighPriorityOnly, "high_priority_only"}});
}
enum class RefPosition { Before, After };
inline auto json_enum(json::Tag<RefPosition>) {
  return json::enumeration<RefPosition>("RefPosition", {{RefPosition::Before, "before"}, {RefPosition::After, "after"}});
}

struct Task {
  std::string id;
  DueReason reason = DueReason::Overdue;
  std::optional<RefPosition> position;
  // The same 3 is given to or_value in the record, so a Task built in code and one read without
  // digits agree; change both together.
  uint8_t digits = 3;
  float weight = 0;
  bool operator==(const Task&) const = default;
};
inline auto json_record(json::Tag<Task>) {
  // The alias is an additional key for reading: task_id fills id just as "id" does.
  return json::record<Task>("DueOrUrgentTask", json::field("id", &Task::id).alias("task_id"),
                            json::field("reason", &Task::reason), json::field("position", &Task::position),
                            json::field("digits", &Task::digits).or_value(3),
                            json::field("weight", &Task::weight).or_default());
}

struct ScopeProject {
  bool operator==(const ScopeProject&) const = default;
};
// No fields, so in the tagged form this alternative consists of its tag alone.
inline auto json_record(json::Tag<ScopeProject>) { return json::record<ScopeProject>("ScheduleScope::Project"); }
struct ScopeRoom {
  std::string room;
  bool operator==(const ScopeRoom&) const = default;
};
inline auto json_record(json::Tag<ScopeRoom>) {
  return json::record<ScopeRoom>("ScheduleScope::Room", json::field("room", &ScopeRoom::room));
}
using Scope = std::variant<ScopeProject, ScopeRoom>;
// Tags pair with the variant's alternatives by position: "project" with ScopeProject, "room" with
// ScopeRoom. Reordering one list without the other would read the wrong type.
inline auto json_tagged(json::Tag<Scope>) { return json::tagged<Scope>("ScheduleScope", "type", "project", "room"); }

struct Widget {
  std::string title;
  // A default-constructed variant holds its first alternative, so a fresh Widget has the project
  // scope.
  Scope scope;
  std::optional<std::string> color;
  bool operator==(const Widget&) const = default;
};
inline auto json_record(json::Tag<Widget>) {
  // An empty color is left out of the written object rather than written as null, and or_default
  // accepts its absence on reading.
  return json::record<Widget>("WidgetScheduleSnapshot", json::field("title", &Widget::title),
                              json::field("scope", &Widget::scope),
                              json::field("color", &Widget::color).or_default().skip_if_none());
}

// Tristate keeps a missing key apart from an explicit null, which std::optional would merge into
// one empty state.
struct Clearable {
  json::Tristate<std::string> unit;
  json::Tristate<double> tolerance_pct;
  bool operator==(const Clearable&) const = default;
};
inline auto json_record(json::Tag<Clearable>) {
  return json::record<Clearable>("FieldDefClearable", json::field("unit", &Clearable::unit),
                                 json::field("tolerancePct", &Clearable::tolerance_pct));
}

struct Clip {
  std::string id;
  std::optional<std::string> title;
  mosk::Json extra;
  bool operator==(const Clip&) const = default;
};
inline auto json_record(json::Tag<Clip>) {
  // Both title and its alias name count as known keys, so neither ends up in extra. Because of
  // keep_unknown the record is read from objects, not arrays.
  return json::record<Clip>("CloudClip", json::field("id", &Clip::id),
                            json::field("title", &Clip::title).alias("name"))
      .keep_unknown(&Clip::extra);
}

struct Doc {
  std::string title;
  // Free JSON that is kept, so its nesting counts toward the depth limit, with the record itself
  // as the first level.
  mosk::Json body;
  std::map<std::string, int64_t> counts;
  std::vector<Version> versions;
  bool operator==(const Doc&) const = default;
};
inline auto json_record(json::Tag<Doc>) {
  // Every field has a default, so a test can give body alone and still get a whole Doc.
  return json::record<Doc>("ProjectDocument", json::field("title", &Doc::title).or_default(),
                           json::field("body", &Doc::body).or_default(),
                           json::field("counts", &Doc::counts).or_default(),
                           json::field("versions", &Doc::versions).or_default());
}

}  // namespace mosk::json_test
