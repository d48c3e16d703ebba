/*
 * Inserts rows for search tests on a bare connection and turns search results into plain text for
 * comparison. insert_row asks the schema which standard columns a table has and fills in those the
 * caller left out, so one helper serves many tables; current_attachment builds on it.
 */
#include "support/search_builders.h"

#include <atomic>

#include "json/record.h"

namespace mosk::testing {

namespace {
constexpr const char* kStamp = "2024-06-01T08:00:00+00:00";
}  // namespace

// `cols` is taken by value because missing defaults are appended to it. Table and column names are
// joined into the SQL text; values are bound.
std::string insert_row(db::Connection& c, const std::string& table, Cols cols) {
  static std::atomic<int> next{1};
  auto has = [&](const std::string& name) {
    for (const auto& [k, v] : cols)
      if (k == name) return true;
    return false;
  };
  std::string id;
  if (c.column_exists(table, "id")) {
    if (!has("id")) cols.emplace_back("id", table + "-" + std::to_string(next++));
    // A given id must hold a string, or std::get throws. A generated one looks like "schemes-1".
    // Tables without an id column return an empty string.
    for (const auto& [k, v] : cols)
      if (k == "id") id = std::get<std::string>(v);
  }
  for (const char* stamp : {"created_at", "updated_at"})
    if (!has(stamp) && c.column_exists(table, stamp)) cols.emplace_back(stamp, std::string(kStamp));
  std::string names, params;
  for (size_t i = 0; i < cols.size(); ++i) {
    // Two columns a and b give "a, b" and "?1, ?2", so parameter i + 1 matches cols[i].
    names += (i ? ", " : "") + cols[i].first;
    params += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  auto st = c.prepare_uncached("INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")");
  for (size_t i = 0; i < cols.size(); ++i) st.bind(static_cast<int>(i + 1), cols[i].second);
  st.run();
  return id;
}

void alternative_document(db::Connection& c, const std::string& alt_id, const std::optional<std::string>& label) {
  static std::atomic<int> next{1};
  // The hash is a made-up unique label, not a digest of the bytes.
  const std::string hash = "doc-hash-" + std::to_string(next++);
  c.execute("INSERT INTO attachments (hash, mime, bytes, byte_size, created_at) VALUES (?1, 'application/pdf', "
            "x'00', 1, ?2)",
            hash, kStamp);
  c.execute("INSERT INTO alternative_documents (alt_id, hash, label, downloaded_at) VALUES (?1, ?2, ?3, ?4)", alt_id,
            hash, label, kStamp);
}

std::string current_attachment(db::Connection& c, const std::string& slot_id, const std::string& hash,
                               const std::optional<std::string>& file_name) {
  const std::string id = insert_row(c, "byggesak_slot_attachments",
                                    {{"slot_id", slot_id}, {"blob_hash", hash},
                                     {"file_name", file_name ? db::Value(*file_name) : db::Value(db::Null{})}});
  // The new row must exist first: its id is excluded here and then stored in the slot.
  c.execute("UPDATE byggesak_slot_attachments SET is_current = 0 WHERE slot_id = ?1 AND id <> ?2", slot_id, id);
  c.execute("UPDATE byggesak_slots SET current_attachment_id = ?1 WHERE id = ?2", id, slot_id);
  return id;
}

std::string describe(const search::SearchDocument& d) {
  return json::to_text(d.kind) + "|" + d.ref_id + "|" + d.title + "|" + d.context.value_or("-") + "|" +
         d.secondary_text + "|" + json::to_text(d.landing);
}

std::vector<std::string> describe_all(const std::vector<search::SearchDocument>& docs) {
  std::vector<std::string> out;
  for (const auto& d : docs) out.push_back(describe(d));
  return out;
}

// Splits on comma plus space: "name, room" gives two entries, an empty list none. A comma without
// a space does not split.
std::vector<std::string> watched_columns(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t comma = list.find(", ");
    out.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
  }
  return out;
}

}  // namespace mosk::testing
