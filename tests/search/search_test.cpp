// search_project, search_pdf_backfill_targets and search_landing_exists on
// the open project, with and without the PDF text cache.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "search/match_query.h"
#include "search/pdf_text_cache.h"
#include "search/search.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/search_builders.h"

namespace mosk::testing {
namespace {

// Fixture that starts each test on an open, seeded project with the PDF cache closed. Tests insert
// rows straight into the project database, optionally open and fill the cache, and then ask
// through the commands. The helpers reduce an answer to ids or titles so that its order can be
// compared in one line.
class SearchTest : public HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }

  // Passes the callable's result through, which lets the helpers below return the ids of the rows
  // they insert.
  template <class F>
  auto on_project(F&& f) {
    return state::with_conn(states().app, std::forward<F>(f));
  }
  std::string row(const std::string& table, Cols cols) {
    return on_project([&](db::Connection& c) { return insert_row(c, table, std::move(cols)); });
  }
  void sql(const std::string& statement) {
    on_project([&](db::Connection& c) { c.exec(statement); });
  }
  void open_cache() { pdf_text_cache::open_store(states().pdf_text_cache, config_dir()); }
  // The page count sent is the number of pages in the list, so an empty list stores a document
  // that has been read and holds no text.
  void store_pdf(const std::string& hash, const std::vector<std::pair<int64_t, std::string>>& pages) {
    Json list = Json::array();
    for (const auto& [index, text] : pages) list.push_back({{"page_index", index}, {"text", text}});
    ok("pdf_text_cache_store", {{"hash", hash}, {"pageCount", static_cast<int64_t>(pages.size())}, {"pages", list}});
  }
  Json search(const std::string& query) { return ok("search_project", {{"query", query}}); }
  // The same answer from an index built for this call alone.
  Json fresh(const std::string& query) {
    return on_project([&](db::Connection& c) {
      // The cache lock is taken while the project connection is already in use, and it is held
      // until the result has become JSON, because the search reads the cache through a bare
      // pointer. A null pointer stands for a closed cache.
      std::lock_guard lock(states().pdf_text_cache.mutex);
      auto& cache = states().pdf_text_cache.value;
      return json::to_value(search::build_search_result(c, cache ? &*cache : nullptr, query));
    });
  }
  // "kind ref_id" of every hit, group by group.
  std::vector<std::string> hits(const Json& result) {
    std::vector<std::string> out;
    for (const auto& g : result["groups"])
      for (const auto& h : g["hits"]) out.push_back(h["kind"].get<std::string>() + " " + h["ref_id"].get<std::string>());
    return out;
  }
  std::vector<std::string> titles(const std::string& query) {
    std::vector<std::string> out;
    const Json result = search(query);
    for (const auto& g : result["groups"])
      for (const auto& h : g["hits"]) out.push_back(h["title"]);
    return out;
  }
  // Inserts a new case on each call, so two calls with the same case name give two separate cases.
  // Only the slot's id is returned; a test that needs the case id has to look it up.
  std::string slot_with_case(const std::string& case_name, const std::string& slot_title) {
    const std::string kase = row("byggesak_cases", {{"name", case_name}});
    return row("byggesak_slots", {{"case_id", kase}, {"title", slot_title}});
  }
  std::string attach(const std::string& slot, const std::string& hash, const std::string& file_name) {
    return on_project([&](db::Connection& c) { return current_attachment(c, slot, hash, file_name); });
  }
};

TEST(MatchQuery, EveryWordAQuotedPhraseTheLastAPrefix) {
  struct Case {
    std::string query;
    std::optional<std::string> expression;
  };
  // Each word is quoted, which takes away the special meaning of NOT, OR, parentheses and colons,
  // and the last one gets a star to match as a prefix. A quote inside a word is doubled, so a"b
  // becomes "a""b"*. No-break and ideographic spaces and the NUL character split words as a blank
  // does; when no word is left there is no expression at all. Strings with a NUL are built with an
  // explicit length, since construction from a bare literal would stop at it.
  const std::vector<Case> cases = {
      {"wall pai", "\"wall\" \"pai\"*"},
      {"  pai  ", "\"pai\"*"},
      {"a\"b", "\"a\"\"b\"*"},
      {"NOT (x) OR y:z", "\"NOT\" \"(x)\" \"OR\" \"y:z\"*"},
      {"a\u00a0b\u3000c\td", "\"a\" \"b\" \"c\" \"d\"*"},
      {std::string("x\0y", 3), "\"x\" \"y\"*"},
      {"", std::nullopt},
      {" \u00a0\u3000\n", std::nullopt},
      {std::string("\0", 1), std::nullopt},
  };
  // The query is printed as JSON so that control characters show as escapes in a failure message.
  for (const auto& c : cases) EXPECT_EQ(search::build_match_query(c.query), c.expression) << Json(c.query).dump();
}

TEST_F(SearchTest, QueriesWithoutWordsAnswerEmptyAndEchoTheQuery) {
  for (std::string query : {"", "   ", "\u00a0\u3000\t\n"}) {
    // The query comes back exactly as sent, blanks included, not trimmed.
    EXPECT_EQ(search(query), (Json{{"query", query},
                                   {"groups", Json::array()},
                                   {"unsearched_areas", Json::array()},
                                   {"unsearched_documents", Json::array()}}));
  }
  ok("file_close");
  // A blank query still fails without a project, so the project check comes before the shortcut
  // for queries without words.
  EXPECT_EQ(err("search_project", {{"query", " "}}), app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_EQ(err("search_pdf_backfill_targets"), app_error("NoProjectOpen", "no project is currently open"));
  // This landing names no row and exists whenever a project is open, yet it too needs the project.
  EXPECT_EQ(err("search_landing_exists", {{"landing", {{"type", "products_tab_only"}}}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(SearchTest, TheLastWordIsAPrefixCaseFoldedDiacriticsKept) {
  // The product named "e" is there for the "é" query below: if diacritics were stripped, that
  // query would find it.
  for (std::string name : {"paint", "Paint", "PAINTED", "paint walls", "olé", "e"}) row("products", {{"name", name}});
  EXPECT_EQ(titles("pai"), (std::vector<std::string>{"paint", "Paint", "PAINTED", "paint walls"}));
  // Here "pai" is not the last word, so it has to match a whole word, and no name contains one. In
  // "paint wall" the first word matches whole and "wall" matches the start of "walls".
  EXPECT_EQ(titles("pai wall"), std::vector<std::string>{});
  EXPECT_EQ(titles("paint wall"), std::vector<std::string>{"paint walls"});
  EXPECT_EQ(titles("ole"), std::vector<std::string>{});
  EXPECT_EQ(titles("OLÉ"), std::vector<std::string>{"olé"});
  EXPECT_EQ(titles("é"), std::vector<std::string>{});
  // The words may stand in another order than in the name, and a no-break space separates them.
  EXPECT_EQ(titles("walls\u00a0paint"), std::vector<std::string>{"paint walls"});
}

TEST_F(SearchTest, OperatorsQuotesAndControlCharactersAreTextNeverSyntax) {
  row("products", {{"name", "NOT (paint) \"AND\" col:umn"}});
  const std::vector<std::string> queries = {
      "\"",   "a\"b",     "AND",        "OR",   "NOT",   "NEAR(",          ":",
      "(",    ")",        "*",          "-x",   "^",     "col:umn",        std::string("paint\0", 6),
      std::string("\0", 1), std::string("NOT\0(", 5), "pai\u3000\"", "\u00a0OR\u00a0"};
  // This loop checks merely that the search does not fail. Several queries, such as ":" or "(",
  // contain no letter or digit but still pass through as quoted words.
  for (const auto& q : queries) {
    auto a = call("search_project", {{"query", q}});
    EXPECT_TRUE(a.ok) << Json(q).dump() << ": " << a.value.dump();
  }
  // Typed punctuation does not have to match: "(paint)" finds the word paint, and NOT is looked up
  // as an ordinary word instead of excluding anything.
  EXPECT_EQ(titles("NOT (paint)"), std::vector<std::string>{"NOT (paint) \"AND\" col:umn"});
  EXPECT_EQ(titles("\"and\""), std::vector<std::string>{"NOT (paint) \"AND\" col:umn"});
  // The NUL splits this into "not" and "paint". The length 9 counts it: three letters, the NUL and
  // five more.
  EXPECT_EQ(titles(std::string("not\0paint", 9)), std::vector<std::string>{"NOT (paint) \"AND\" col:umn"});
}

TEST_F(SearchTest, RankingGroupsAndTheHitLimit) {
  // A match in the name weighs ten times one in the reference code.
  const std::string by_code = row("products", {{"name", "Sink"}, {"ref_code", "alder"}});
  const std::string by_name = row("products", {{"name", "Alder shelf"}});
  // The best hit of all lives in a later group; the groups keep their order.
  const std::string task_list = row("task_lists", {{"name", "alder"}});
  EXPECT_EQ(hits(search("alder")),
            (std::vector<std::string>{"product " + by_name, "product " + by_code, "task_list " + task_list}));
  Json groups = search("alder")["groups"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["group"], "products");
  EXPECT_EQ(groups[1]["group"], "tasks");

  // 600 rows match, 100 more than the limit allows. The limit covers the whole answer and not each
  // group: the 300 products are all present, which leaves 200 places for the task lists.
  on_project([&](db::Connection& c) {
    for (int i = 0; i < 300; ++i) insert_row(c, "products", {{"name", "common " + std::to_string(i)}});
    for (int i = 0; i < 300; ++i) insert_row(c, "task_lists", {{"name", "common list " + std::to_string(i)}});
  });
  Json many = search("common");
  size_t count = 0;
  for (const auto& g : many["groups"]) count += g["hits"].size();
  EXPECT_EQ(count, 500u);
  EXPECT_EQ(many["groups"].size(), 2u);
  // Equal scores come in the order of the record pass.
  EXPECT_EQ(many["groups"][0]["hits"][0]["title"], "common 0");
  EXPECT_EQ(many["groups"][0]["hits"][299]["title"], "common 299");
  EXPECT_EQ(many["groups"][1]["hits"][0]["title"], "common list 0");
}

TEST_F(SearchTest, PdfPagesAreSearchedFromTheCacheWithSnippets) {
  open_cache();
  // The three attachments cover the three states a document can be in: text in the cache, read but
  // without text, and never stored. The last one also has an empty file name, which must be
  // reported as it is.
  const std::string slot = slot_with_case("Garage", "Plans");
  attach(slot, "h-text", "plans.pdf");
  const std::string scan_slot = slot_with_case("Shed", "Scan");
  attach(scan_slot, "h-scan", "scan.pdf");
  const std::string unread_slot = slot_with_case("Barn", "Later");
  attach(unread_slot, "h-unread", "");
  // Page 1 holds nothing but blanks and yields no hit, but the page after it must keep its index 2
  // instead of moving up.
  store_pdf("h-text", {{0, "The roof beam is oak"}, {1, " \u00a0"}, {2, "beam again"}});
  store_pdf("h-scan", {});
  row("products", {{"name", "beam clamp"}});

  Json result = search("beam");
  // A page's reference is its hash, a colon and the zero-based page index. Page 2 comes before
  // page 0 because the ranking favours a match in a shorter text.
  EXPECT_EQ(hits(result), (std::vector<std::string>{"product " + on_project([](db::Connection& c) {
                                                      return c.query_text("SELECT id FROM products WHERE name = 'beam clamp'");
                                                    }),
                                                    "permit_attachment_text h-text:2",
                                                    "permit_attachment_text h-text:0"}));
  const Json& pages = result["groups"][1]["hits"];
  EXPECT_EQ(result["groups"][0]["hits"][0]["snippet"], nullptr);
  EXPECT_EQ(pages[0]["snippet"], "\u0001beam\u0002 again");
  EXPECT_EQ(pages[1]["snippet"], "The roof \u0001beam\u0002 is oak");
  EXPECT_EQ(pages[1]["title"], "plans.pdf");
  EXPECT_EQ(pages[1]["context"], "Garage . Plans");
  // The landing carries the page to open along with the slot and its case. The section is null
  // because the slot was inserted without one.
  EXPECT_EQ(pages[1]["landing"], (Json{{"type", "permit"}, {"case_id", on_project([&](db::Connection& c) {
                                                               return c.query_text("SELECT case_id FROM byggesak_slots WHERE id = ?1", slot);
                                                             })},
                                       {"slot_id", slot}, {"section_id", nullptr}, {"view", "checklist"},
                                       {"page_index", 0}}));
  // "plans.pdf" is not listed because its text was searched. Stored with zero pages means not
  // searchable, while a hash the cache does not know means not read yet.
  EXPECT_EQ(result["unsearched_documents"], (Json::array({{{"file_name", "scan.pdf"}, {"issue", "not_searchable"}},
                                                          {{"file_name", ""}, {"issue", "not_read_yet"}}})));
  EXPECT_EQ(result["unsearched_areas"], Json::array());
  // The command's answer, coming after an earlier search in the same project, must equal one from
  // an index built from scratch.
  EXPECT_EQ(search("again"), fresh("again"));
}

TEST_F(SearchTest, WithTheCacheClosedEveryAttachmentIsNotReadYet) {
  attach(slot_with_case("Garage", "Plans"), "h1", "a.pdf");
  attach(slot_with_case("Garage", "Facade"), "h2", "b.pdf");
  row("products", {{"name", "beam"}});
  // The product is still found: a closed cache costs the search its PDF text but does not make it
  // fail. The cache's own command, in contrast, returns an error below.
  Json result = search("beam");
  EXPECT_EQ(result["groups"].size(), 1u);
  EXPECT_EQ(result["unsearched_documents"], (Json::array({{{"file_name", "a.pdf"}, {"issue", "not_read_yet"}},
                                                          {{"file_name", "b.pdf"}, {"issue", "not_read_yet"}}})));
  EXPECT_EQ(err("pdf_text_cache_missing_hashes", {{"hashes", Json::array()}}),
            app_error("PdfTextCacheUnavailable", "PDF text cache unavailable: the PDF text cache is not open"));

  // A cache that is open but fails its reads answers the same way.
  open_cache();
  // Dropping the tables makes reads fail while the connection stays open, so this takes another
  // path than the closed cache above. The whole answer is compared, so the product hit has to
  // survive as well.
  states().pdf_text_cache.value->exec("DROP TABLE pdf_text_pages; DROP TABLE pdf_text_documents");
  EXPECT_EQ(search("beam"), result);
}

TEST_F(SearchTest, BackfillTargetsListTheCurrentBlobAttachments) {
  EXPECT_EQ(ok("search_pdf_backfill_targets"), Json::array());
  const std::string slot = slot_with_case("C", "S");
  attach(slot, "old", "old.pdf");
  attach(slot, "new", "new.pdf");  // replaces "old" as the current revision
  const std::string twice = slot_with_case("C2", "S2");
  // The same hash in a second slot is listed a second time, with that slot's own file name, even
  // an empty one. The targets are one per current attachment, so a caller that wants distinct
  // hashes has to reduce them itself.
  attach(twice, "new", "");
  const std::string deleted_slot = slot_with_case("C3", "S3");
  attach(deleted_slot, "gone", "gone.pdf");
  // This and the two updates below each break one condition: the slot must not be deleted, the
  // attachment's kind must not be an artifact, and its hash must not be null. None of the three
  // may appear in the answer.
  sql("UPDATE byggesak_slots SET deleted_at = '2024-07-01' WHERE id = '" + deleted_slot + "'");
  const std::string other = slot_with_case("C4", "S4");
  const std::string link = attach(other, "link", "link.pdf");
  sql("UPDATE byggesak_slot_attachments SET kind = 'artifact' WHERE id = '" + link + "'");
  const std::string no_hash = slot_with_case("C5", "S5");
  const std::string empty = attach(no_hash, "x", "x.pdf");
  // The helper takes the hash as a string, so a null one has to be written afterwards.
  sql("UPDATE byggesak_slot_attachments SET blob_hash = NULL WHERE id = '" + empty + "'");
  EXPECT_EQ(ok("search_pdf_backfill_targets"),
            (Json::array({{{"hash", "new"}, {"file_name", "new.pdf"}}, {{"hash", "new"}, {"file_name", ""}}})));
}

TEST_F(SearchTest, LandingsExistWhileTheirRowsAreLive) {
  const std::string product = row("products", {{"name", "P"}});
  const std::string gone = row("products", {{"name", "G"}, {"deleted_at", "2024-07-01"}});
  const std::string list = row("task_lists", {{"name", "L"}});
  const std::string task = row("tasks", {{"list_id", list}, {"title", "T"}, {"deleted_at", "2024-07-01"}});
  const std::string board = row("boards", {{"name", "B"}});
  const std::string item = row("board_items", {{"board_id", board}, {"type", "text"}});
  const std::string drawing = row("drawings", {{"name", "D"}});
  const std::string item2 = row("schedule_items", {{"name", "S"}});
  const std::string kase = row("byggesak_cases", {{"name", "C"}});
  // Being deleted depends on deleted_at holding a value, not on that value being a date: "x" is
  // enough.
  const std::string section = row("byggesak_sections", {{"case_id", kase}, {"name", "Se"}, {"deleted_at", "x"}});
  const std::string slot = row("byggesak_slots", {{"case_id", kase}, {"title", "Sl"}});
  struct Case {
    Json landing;
    bool exists;
  };
  // Each row id given in a landing must belong to a live row, and one that is left out is not
  // checked. So the live list with a deleted task does not exist, while the same list without a
  // task does; likewise a live case and slot fail on a deleted section. The extra "title" on the
  // board is ignored. A landing may also be an array with the type first and its fields in order,
  // and page 99 does not stop the plan from existing.
  const std::vector<Case> cases = {
      {{{"type", "products_tab_only"}}, true},
      {{{"type", "product"}, {"id", product}}, true},
      {{{"type", "product"}, {"id", gone}}, false},
      {{{"type", "alternative"}, {"product_id", product}}, true},
      {{{"type", "tasks"}, {"list_id", list}, {"task_id", task}}, false},
      {{{"type", "tasks"}, {"list_id", list}}, true},
      {{{"type", "board"}, {"board_id", board}, {"item_id", item}, {"title", "left over"}}, true},
      {Json::array({"plan", drawing, 99}), true},
      {{{"type", "schedule"}, {"item_id", item2}}, true},
      {{{"type", "schedule"}, {"item_id", "nope"}}, false},
      {{{"type", "permit"}, {"case_id", kase}, {"view", "correspondence"}}, true},
      {{{"type", "permit"}, {"case_id", kase}, {"slot_id", slot}, {"view", "checklist"}}, true},
      {{{"type", "permit"}, {"case_id", kase}, {"slot_id", slot}, {"section_id", section}, {"view", "checklist"}},
       false},
  };
  // The helper expects the command to succeed, so a landing whose row is gone must answer false
  // and not raise an error.
  for (const auto& c : cases) EXPECT_EQ(ok("search_landing_exists", {{"landing", c.landing}}), c.exists) << c.landing;

  // The array form needs its full length; without the page it is refused as a malformed argument,
  // not answered with false.
  Json refused = err("search_landing_exists", {{"landing", Json::array({"plan", drawing})}});
  EXPECT_TRUE(refused.is_string()) << refused;
  // The slot and section of a permit may be omitted, but its view may not, and the message names
  // the missing field.
  EXPECT_EQ(err("search_landing_exists", {{"landing", {{"type", "permit"}, {"case_id", kase}}}}),
            "invalid args `landing` for command `search_landing_exists`: missing field `view`");
}

}  // namespace
}  // namespace mosk::testing
