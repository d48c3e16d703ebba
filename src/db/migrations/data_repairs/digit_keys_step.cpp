#include <string>
#include <vector>

#include "db/migrations/data_repairs/steps_58_to_82.h"
#include "error/app_error.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "util/time.h"

namespace mosk::db::migrations::data_repairs {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool key_taken(Connection& conn, const std::string& scope, const std::string& key) {
  try {
    auto st = conn.prepare("SELECT 1 FROM field_defs WHERE scope = ?1 AND key = ?2 AND deleted_at IS NULL");
    st.bind_all(scope, key);
    return st.step();
  } catch (const SqliteError&) {
    // A failing probe counts as free; the unique index still guards the update.
    return false;
  }
}

using RenameList = std::vector<std::pair<std::string, std::string>>;

}  // namespace

size_t replace_whole_word(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return 0;
  std::string out;
  size_t count = 0;
  size_t pos = 0;
  while (true) {
    size_t at = text.find(from, pos);
    if (at == std::string::npos) break;
    size_t end = at + from.size();
    bool free_before = at == 0 || !is_word_char(text[at - 1]);
    bool free_after = end == text.size() || !is_word_char(text[end]);
    out.append(text, pos, at - pos);
    if (free_before && free_after) {
      out.append(to);
      ++count;
    } else {
      out.append(from);
    }
    pos = end;
  }
  if (count == 0) return 0;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
  return count;
}

// Every rename applies to every formula, whatever the scope of the renamed
// key: a product carries fields of several scopes (core, its category, added
// bundles), so a formula may name any of them. The pairs apply in the order
// the keys were renamed, each on the result of the ones before, so the same
// file always gives the same formulas.
void migrate_v70_digit_keys(Connection& conn) {
  struct Field {
    std::string id;
    std::string scope;
    std::string key;
  };
  std::vector<Field> digit_keyed;
  {
    auto st = conn.prepare(
        "SELECT id, scope, key FROM field_defs WHERE deleted_at IS NULL ORDER BY created_at ASC, id ASC");
    while (st.step()) {
      Field f{st.get_text(0), st.get_text(1), st.get_text(2)};
      if (!f.key.empty() && is_ascii_digit(f.key[0])) digit_keyed.push_back(std::move(f));
    }
  }
  if (digit_keyed.empty()) return;

  const std::string now = format_rfc3339(system_now());
  RenameList renames;
  for (const auto& f : digit_keyed) {
    std::string candidate = "f_" + f.key;
    for (int n = 2; key_taken(conn, f.scope, candidate); ++n) {
      candidate = "f_" + f.key + "_" + std::to_string(n);
    }
    conn.execute("UPDATE field_defs SET key = ?1, updated_at = ?2 WHERE id = ?3", candidate, now, f.id);
    renames.emplace_back(f.key, candidate);
  }

  struct Formula {
    std::string id;
    std::string options;
  };
  std::vector<Formula> formulas;
  {
    auto st = conn.prepare("SELECT id, options FROM field_defs WHERE type = 'formula' AND deleted_at IS NULL");
    while (st.step()) formulas.push_back({st.get_text(0), st.get_text(1)});
  }
  for (const auto& f : formulas) {
    // Parsed into sorted objects, so the text written back has its members in
    // byte order of their keys.
    Json options;
    try {
      options = json::parse(f.options);
    } catch (const std::exception&) {
      continue;
    }
    if (!options.is_object()) continue;
    auto member = options.find("formula");
    if (member == options.end() || !member->is_string()) continue;
    std::string text = member->get<std::string>();
    size_t replaced = 0;
    for (const auto& [old_key, new_key] : renames) replaced += replace_whole_word(text, old_key, new_key);
    if (replaced == 0) continue;
    *member = text;
    std::string written;
    try {
      json::Writer writer;
      writer.json_value(options);
      written = writer.take();
    } catch (const std::exception& e) {
      throw AppError::json("digit-key migration: failed to re-serialize field_defs.options for " + f.id + ": " +
                           e.what());
    }
    conn.execute("UPDATE field_defs SET options = ?1, updated_at = ?2 WHERE id = ?3", written, now, f.id);
  }
}

}  // namespace mosk::db::migrations::data_repairs
