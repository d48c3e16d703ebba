/*
 * Reads and writes one meta value: writing tidies the ids before storing them, while reading
 * tolerates whatever the value holds.
 */
#include "project/hidden_tools.h"

#include <algorithm>

#include "json/writer.h"
#include "json/value.h"
#include "util/unicode.h"

namespace mosk::project::hidden_tools {

std::vector<std::string> get_hidden_tools(db::Connection& conn) {
  std::vector<std::string> out;
  // A failing read is the store's error; only what the value holds is
  // forgiven.
  auto text = conn.query_opt_text("SELECT value FROM meta WHERE key = 'hidden_tools'");
  if (!text) return out;
  // With exceptions turned off, broken JSON gives a discarded value, which the next line treats as
  // an empty list.
  Json v = Json::parse(*text, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_string()) continue;  // another program's entry: keep the ids
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<std::string> set_hidden_tools(db::Connection& conn, const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const auto& raw : ids) {
    std::string id(trim(raw));
    // Compared after trimming, so " spec " is dropped too. The match is case-sensitive: "Spec" is
    // kept.
    if (id.empty() || id == "spec") continue;
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    kept.push_back(std::move(id));
  }
  Json arr = Json::array();
  for (const auto& id : kept) arr.push_back(id);
  // An empty list is stored as an empty array; the key is not deleted.
  conn.execute(
      "INSERT INTO meta (key, value) VALUES ('hidden_tools', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      json::write_json(arr));
  return kept;
}

}  // namespace mosk::project::hidden_tools
