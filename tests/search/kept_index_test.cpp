// The index the open project keeps between searches answers exactly as a
// fresh build does (hits, order, snippets, unsearched documents) after every
// kind of write: plain SQL that no change log records, the product commands,
// and new text in the PDF text cache.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "json/record.h"
#include "search/pdf_text_cache.h"
#include "search/search.h"
#include "search/watched.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/search_builders.h"

namespace mosk::testing {
namespace {

// Few words, so that many rows tie on score and the order of ties shows.
const std::vector<std::string> kWords = {"oak", "oaken", "beam", "olé", "ole", "a", "ab", "kitchen", "lorem", "x"};
const std::vector<std::string> kQueries = {"a", "oak", "beam o", "olé", "ole", "kit", "x lorem", "b"};
const std::vector<std::string> kHashes = {"h1", "h2", "h3", "h-unread"};

// A table the edits pick rows from, made from the columns the kept index
// watches (search/watched.h), so that every watched column is written: its
// row handle (its id, else its key), its text and whole-number columns, its
// JSON column (written as an object under the key search reads), its
// parents (the columns with a foreign key) and whether rows are
// soft-deleted.
struct Table {
  std::string name;
  std::string handle;
  std::vector<std::string> texts;
  std::vector<std::string> numbers;
  std::string json_column;
  std::string json_key;
  std::vector<std::pair<std::string, std::string>> parents;  // column, parent table
  bool soft = false;
};

// The key under which search reads each JSON column's text.
const std::map<std::pair<std::string, std::string>, std::string> kJsonKeys = {
    {{"alternatives", "field_values"}, "f"},         {{"board_items", "data"}, "content"},
    {{"plan_markup_elements", "data"}, "text"},      {{"documents", "content_json"}, "text"},
    {{"byggesak_overlay_elements", "data"}, "note"}, {{"byggesak_form_values", "values_json"}, "owner"},
};

std::vector<Table> watched_tables(db::Connection& c) {
  std::vector<Table> out;
  for (const auto& w : search::kWatchedTables) {
    Table t;
    t.name = std::string(w.table);
    std::map<std::string, std::string> types, parents;
    for (const auto& row : rows(c, "SELECT name, type FROM pragma_table_info('" + t.name + "')"))
      types[row[0]] = row[1];
    for (const auto& row : rows(c, "SELECT \"from\", \"table\" FROM pragma_foreign_key_list('" + t.name + "')"))
      parents[row[0]] = row[1];
    t.handle = types.count("id") ? "id" : std::string(w.key);
    for (const std::string& col : watched_columns(w.columns)) {
      if (col == "id") continue;
      if (col == "deleted_at") {
        t.soft = true;
      } else if (parents.count(col)) {
        t.parents.emplace_back(col, parents[col]);
      } else if (auto json = kJsonKeys.find({t.name, col}); json != kJsonKeys.end()) {
        t.json_column = col;
        t.json_key = json->second;
      } else if (types[col] == "INTEGER") {
        t.numbers.push_back(col);
      } else {
        t.texts.push_back(col);
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

class KeptIndexTest : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    pdf_text_cache::open_store(states().pdf_text_cache, config_dir());
    tables_ = state::with_conn(states().app, watched_tables);
  }
  template <class F>
  auto on_project(F&& f) {
    return state::with_conn(states().app, std::forward<F>(f));
  }
  std::string phrase() {
    std::string out;
    const int n = static_cast<int>(rng() % 3) + 1;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + kWords[rng() % kWords.size()];
    return out;
  }
  std::string any_id(db::Connection& c, const std::string& table) {
    std::string handle = "id";
    for (const auto& t : tables_)
      if (t.name == table) handle = t.handle;
    auto ids = column(c, "SELECT " + handle + " FROM " + table + " ORDER BY rowid");
    return ids.empty() ? std::string() : ids[rng() % ids.size()];
  }
  void store_pdf(const std::string& hash) {
    Json pages = Json::array();
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) pages.push_back({{"page_index", i * 2}, {"text", i == 1 ? " " : phrase()}});
    ok("pdf_text_cache_store", {{"hash", hash}, {"pageCount", n * 2}, {"pages", pages}});
  }

  // A few rows of every kind, so the first edits have something to change.
  void seed() {
    on_project([&](db::Connection& c) {
      for (int i = 0; i < 3; ++i) {
        const std::string space = insert_row(c, "spaces", {{"name", phrase()}});
        const std::string product = insert_row(c, "products", {{"name", phrase()}, {"space_id", space}});
        const std::string alt = insert_row(c, "alternatives", {{"product_id", product}, {"name", phrase()}});
        alternative_document(c, alt, phrase());
        insert_row(c, "color_swatches", {{"name", phrase()}, {"hex", "#00000" + std::to_string(i)}});
        insert_row(c, "versions", {{"name", phrase()}, {"ordinal", i + 2}});
        const std::string list = insert_row(c, "task_lists", {{"name", phrase()}});
        insert_row(c, "task_groups", {{"list_id", list}, {"name", phrase()}});
        insert_row(c, "tasks", {{"list_id", list}, {"title", phrase()}});
        const std::string board = insert_row(c, "boards", {{"name", phrase()}});
        insert_row(c, "board_items", {{"board_id", board}, {"type", "text"}, {"data", "{}"}});
        const std::string drawing = insert_row(c, "drawings", {{"name", phrase()}, {"space_id", space}});
        insert_row(c, "plan_markup_elements",
                   {{"version_id", c.query_text("SELECT id FROM versions LIMIT 1")}, {"drawing_id", drawing},
                    {"kind", "text"}, {"x", 0.0}, {"y", 0.0}, {"width", 1.0}, {"height", 1.0}, {"data", "{}"}});
        insert_row(c, "schedule_items", {{"name", phrase()}});
        const std::string kase = insert_row(c, "byggesak_cases", {{"name", phrase()}});
        const std::string section = insert_row(c, "byggesak_sections", {{"case_id", kase}, {"name", phrase()}});
        const std::string slot =
            insert_row(c, "byggesak_slots", {{"case_id", kase}, {"section_id", section}, {"title", phrase()}});
        const std::string att = current_attachment(c, slot, kHashes[i], phrase());
        insert_row(c, "byggesak_form_values",
                   {{"attachment_id", att}, {"values_json", Json{{"owner", phrase()}}.dump()}});
        insert_row(c, "byggesak_overlay_elements", {{"attachment_id", att}, {"type", "note"}, {"x", 0.0}, {"y", 0.0},
                                                    {"width", 1.0}, {"height", 1.0}, {"data", "{}"}});
        insert_row(c, "documents", {{"slot_id", slot}, {"title", phrase()}});
        insert_row(c, "byggesak_correspondence",
                   {{"case_id", kase}, {"direction", "in"}, {"correspondence_date", "2024-01-0" + std::to_string(i + 1)}});
      }
    });
    for (int i = 0; i < 3; ++i) store_pdf(kHashes[static_cast<size_t>(i)]);
  }

  // One random write; returns what it did, for the failure message.
  std::string edit() {
    const int what = static_cast<int>(rng() % 20);
    if (what == 0) {
      const std::string hash = kHashes[rng() % 3];
      store_pdf(hash);
      return "cached pages of " + hash;
    }
    if (what == 1) {
      // Refused when an earlier write took a row the command relies on
      // (the active revision, say).
      auto created = call("products_create", {{"name", phrase()}, {"room", phrase()}});
      return created.ok ? "products_create " + created.value["id"].get<std::string>() : "products_create (refused)";
    }
    if (what == 2) {
      const std::string id = on_project([&](db::Connection& c) { return any_id(c, "products"); });
      if (id.empty()) return "nothing";
      auto a = call("products_update_field", {{"id", id}, {"field", "room"}, {"value", phrase()}});
      return "products_update_field room of " + id + (a.ok ? "" : " (refused)");
    }
    const Table& t = tables_[rng() % tables_.size()];
    const std::string where = " WHERE " + t.handle + " = ?";
    return on_project([&](db::Connection& c) -> std::string {
      const std::string id = any_id(c, t.name);
      if (id.empty()) return "nothing in " + t.name;
      const int op = static_cast<int>(rng() % 6);
      try {
        if (op <= 1 && !t.texts.empty()) {
          const std::string col = t.texts[rng() % t.texts.size()];
          const std::string value = rng() % 5 == 0 ? " " : phrase();
          c.execute("UPDATE " + t.name + " SET " + col + " = ?1" + where + "2", value, id);
          return t.name + "." + col + " of " + id + " = " + value;
        }
        if (op <= 1 && !t.json_column.empty()) {
          const std::string value = Json{{t.json_key, phrase()}, {"other", phrase()}}.dump();
          c.execute("UPDATE " + t.name + " SET " + t.json_column + " = ?1" + where + "2", value, id);
          return t.name + "." + t.json_column + " of " + id + " = " + value;
        }
        if (op <= 1 && !t.numbers.empty()) {
          const std::string col = t.numbers[rng() % t.numbers.size()];
          const int64_t value = static_cast<int64_t>(rng() % 3);
          c.execute("UPDATE " + t.name + " SET " + col + " = ?1" + where + "2", value, id);
          return t.name + "." + col + " of " + id + " = " + std::to_string(value);
        }
        if (op == 2 && t.soft) {
          c.execute("UPDATE " + t.name + " SET deleted_at = CASE WHEN deleted_at IS NULL THEN 'x' END" + where + "1",
                    id);
          return "deleted or restored " + t.name + " " + id;
        }
        if (op == 3 && !t.parents.empty()) {
          const auto& [col, parent] = t.parents[rng() % t.parents.size()];
          const std::string to = any_id(c, parent);
          c.execute("UPDATE " + t.name + " SET " + col + " = ?1" + where + "2", to, id);
          return t.name + "." + col + " of " + id + " = " + to;
        }
        // The active presentation and revision rows are never removed (the
        // product commands need them); their soft deletion is above.
        if (op == 4 && t.name != "presentations" && t.name != "versions") {
          c.execute("DELETE FROM " + t.name + where + "1", id);
          return "removed " + t.name + " " + id;
        }
        if (t.name == "byggesak_slot_attachments") {
          const std::string hash = kHashes[rng() % kHashes.size()];
          c.execute("UPDATE byggesak_slot_attachments SET blob_hash = ?1, is_current = 1 - is_current" + where + "2",
                    hash, id);
          return "attachment " + id + " now " + hash;
        }
        c.execute("UPDATE " + t.name + " SET updated_at = 'later'" + where + "1", id);
        return "touched " + t.name + " " + id;
      } catch (const db::SqliteError& e) {
        return "refused on " + t.name + ": " + e.what();
      }
    });
  }

  Json kept(const std::string& q) { return ok("search_project", {{"query", q}}); }
  Json fresh(const std::string& q) {
    return on_project([&](db::Connection& c) {
      std::lock_guard lock(states().pdf_text_cache.mutex);
      return json::to_value(search::build_search_result(c, &*states().pdf_text_cache.value, q));
    });
  }

  std::mt19937 rng{20240601};
  std::vector<Table> tables_;
};

TEST_F(KeptIndexTest, AnswersAsAFreshBuildAfterEveryWrite) {
  seed();
  for (int step = 0; step < 160; ++step) {
    const std::string what = step == 0 ? "first search" : edit();
    for (const auto& q : kQueries) {
      const Json expected = fresh(q);
      ASSERT_EQ(kept(q), expected) << "step " << step << " (" << what << "), query \"" << q << "\"";
    }
  }
}

TEST_F(KeptIndexTest, TheKeptIndexIsReusedUntilItCannotBeFollowed) {
  seed();
  kept("oak");
  // A mark inside the kept index's own database survives only while the
  // index is kept.
  auto index_db = [&]() -> db::Connection& { return states().app.value->search->index->db(); };
  auto marked = [&] { return on_project([&](db::Connection&) { return index_db().table_exists("mark"); }); };
  on_project([&](db::Connection&) { index_db().exec("CREATE TABLE mark (x)"); });
  kept("beam");
  on_project([](db::Connection& c) { c.exec("UPDATE products SET position = position + 1"); });  // nothing searched
  kept("a");
  ok("products_create", {{"name", "quokka"}});
  EXPECT_EQ(kept("quokka")["groups"][0]["hits"].size(), 1u);
  EXPECT_TRUE(marked());
  // A schema change cannot be followed row by row: everything is built anew.
  on_project([](db::Connection& c) { c.exec("CREATE TABLE scratch (x)"); });
  EXPECT_EQ(kept("quokka"), fresh("quokka"));
  EXPECT_FALSE(marked());
}

// json_tree walks no deeper than 1,000 levels, and a text nested deeper (a
// permit document's rich text is taken at any depth) silently dropped out of
// search, listed nowhere. Every JSON column search reads is found at such a
// depth, by the kept index as by a fresh build.
TEST_F(KeptIndexTest, TextNestedDeeperThanAThousandLevelsIsFound) {
  seed();
  kept("zebrafish");  // kept from before the rows change
  auto nested = [](const std::string& key) {
    const std::string depth(1'500, '[');
    return depth + Json{{key, "zebrafish"}}.dump() + std::string(depth.size(), ']');
  };
  const std::pair<std::string, std::string> columns[] = {{"documents", "content_json"},
                                                         {"alternatives", "field_values"},
                                                         {"byggesak_overlay_elements", "data"},
                                                         {"byggesak_form_values", "values_json"}};
  on_project([&](db::Connection& c) {
    for (const auto& [table, column] : columns)
      c.execute("UPDATE " + table + " SET " + column + " = ?1 WHERE rowid = (SELECT min(rowid) FROM " + table + ")",
                nested(kJsonKeys.at({table, column})));
  });
  const Json found = kept("zebrafish");
  EXPECT_EQ(found, fresh("zebrafish"));
  std::multiset<std::string> kinds;
  for (const auto& group : found["groups"])
    for (const auto& hit : group["hits"]) kinds.insert(hit["kind"].get<std::string>());
  // The overlay and the form values both belong to the first slot.
  EXPECT_EQ(kinds, (std::multiset<std::string>{"alternative", "permit_slot", "document"}));
}

}  // namespace
}  // namespace mosk::testing
