/*
 * Works on stored board-widget data when its sources change: it merges a fresh card with display
 * settings saved earlier, finds the step a refreshed versions widget shows, and swaps version ids
 * inside raw JSON. The routines are independent and keep no state; only the last one edits its
 * argument.
 */
#include "records/snapshots.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "json/text_reader.h"
#include "json/writer.h"

namespace mosk::records {

namespace {

constexpr std::array<std::string_view, 6> kDisplayKeys = {"notes",           "visibleStats",     "titleFontFamily",
                                                          "titleFontSize",   "detailFontFamily", "detailFontSize"};

}  // namespace

std::string card_refresh_data(const Json& fresh_card, const Json& old_data) {
  Json out = fresh_card;
  if (old_data.is_object())
    for (std::string_view key : kDisplayKeys) {
      auto it = old_data.find(std::string(key));
      // The old value wins even over one in the fresh card, and an old null is copied too.
      if (it != old_data.end()) out[std::string(key)] = *it;
    }
  json::sort_keys(out);
  return json::to_text(out);
}

int64_t follow_active_index(const std::vector<VersionsWidgetStep>& old_steps, int64_t old_index,
                            const std::vector<VersionsWidgetStep>& new_steps) {
  if (old_index >= 0 && static_cast<uint64_t>(old_index) < old_steps.size() && !new_steps.empty()) {
    const std::string& shown = old_steps[static_cast<size_t>(old_index)].version_id;
    // With repeated ids the first match wins. Old steps [a, b, c] at index 2 give 0 against [c,
    // a]; against [a, b] nothing matches and 2 is clamped to 1.
    for (size_t i = 0; i < new_steps.size(); ++i)
      if (new_steps[i].version_id == shown) return static_cast<int64_t>(i);
  }
  if (new_steps.empty()) return 0;
  const int64_t last = static_cast<int64_t>(new_steps.size()) - 1;
  return std::clamp<int64_t>(old_index, 0, last);
}

bool repoint_version_steps(Json& data, const std::map<std::string, std::string>& old_to_new) {
  if (!data.is_object()) return false;
  auto sd = data.find("snapshotData");
  if (sd == data.end() || !sd->is_object()) return false;
  auto steps = sd->find("steps");
  if (steps == sd->end() || !steps->is_array()) return false;
  bool changed = false;
  for (Json& step : *steps) {
    if (!step.is_object()) continue;
    auto id = step.find("versionId");
    if (id == step.end() || !id->is_string()) continue;
    // One lookup per step, not chained: with a->b and b->c in the map, a step holding a ends as b.
    auto hit = old_to_new.find(id->get<std::string>());
    if (hit == old_to_new.end()) continue;
    *id = hit->second;
    changed = true;
  }
  return changed;
}

}  // namespace mosk::records
