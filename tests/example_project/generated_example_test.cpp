// The example files the build writes: each opens as a project, carries the
// example keys, and its row total is the one it was stamped with; opened as
// a designer would, every area shows work with prices in the language's
// currency; and the build gives the same rows every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/change_log.h"
#include "db/sqlite.h"
#include "example_project/example.h"
#include "example_project/untouched.h"
#include "support/harness.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// These tests check the example files under MOSK_EXAMPLE_DIR, one per language, found through
// built(). The fixture copies a file and opens the copy with the file_open command, so the two
// tests of content drive the program's own commands and leave the built file alone. The first test
// also reads its copy through a read-only connection before the program opens it. The last one
// goes past the commands: it runs the generator again as a separate process and compares what
// rows_of() reads from both results.
fs::path built(std::string_view lang) {
  return fs::path(MOSK_EXAMPLE_DIR) / example_project::installed_file_name(lang);
}

// The values that differ by language. The counts and dates the tests expect are the same for every
// language, so they stand as literals in the tests.
struct Expected {
  const char* lang;
  const char* currency;
  const char* country;
};
// Kept apart from example_project::kLanguages: a language added there is covered by the first and
// last tests, but by the two that loop over this table only once it has a row here.
constexpr Expected kExpected[] = {{"en", "GBP", "GB"}, {"nb", "NOK", "NO"}, {"pt-BR", "BRL", "BR"}};

class GeneratedExample : public HarnessTest {
 protected:
  // Opens a copy of the built file of `lang`, as the program opens an
  // example copy.
  void open_copy(std::string_view lang) {
    // A fatal assertion may only stand in a function returning void, and it ends this helper, not
    // the test that called it.
    ASSERT_TRUE(fs::is_regular_file(built(lang))) << built(lang);
    const std::string copy = file(std::string(lang) + ".mosk");
    // copy_file fails on an existing target without this option; with it a language can be opened
    // again under the same copy name.
    fs::copy_file(built(lang), copy, fs::copy_options::overwrite_existing);
    ok("file_open", {{"path", copy}});
  }
  // The array a listing command answers, which must hold at least `least`.
  Json listing(const std::string& command, Json args, size_t least, std::string_view lang) {
    Json list = ok(command, std::move(args));
    // These are EXPECT checks because the method returns a value, where an ASSERT would not
    // compile. A failed check still hands the answer back to the caller.
    EXPECT_TRUE(list.is_array()) << command;
    EXPECT_GE(list.size(), least) << lang << " " << command << " " << list.dump().substr(0, 300);
    return list;
  }
};

TEST_F(GeneratedExample, FilesOpenAndCarryTheirKeys) {
  for (std::string_view lang : example_project::kLanguages) {
    ASSERT_TRUE(fs::is_regular_file(built(lang))) << built(lang);
    const std::string copy = file(std::string(lang) + ".mosk");
    fs::copy_file(built(lang), copy);
    {
      // Read before file_open gets to the copy, so the checks see the file as the build left it.
      // The connection ends with this block, ahead of the size check and the open.
      auto conn = db::Connection::open(copy, db::Connection::Mode::ReadOnly);
      EXPECT_TRUE(example_project::is_example(conn)) << lang;
      EXPECT_EQ(example_project::content_language(conn), lang);
      EXPECT_EQ(example_project::example_version(conn), 2);
      for (const char* key : {"example_project", "example_version", "example_built_at", "example_rows"})
        EXPECT_TRUE(db::meta_get(conn, key)) << lang << " " << key;
      // The stamp is text in `meta`, so the fresh count is turned into text as well. A row added
      // after stamping would make the two differ.
      EXPECT_EQ(db::meta_get(conn, "example_rows"), std::to_string(example_project::user_row_total(conn))) << lang;
      EXPECT_TRUE(example_project::is_untouched(conn)) << lang;
      // SQLite records WAL mode in the file itself, so a file left in that mode would answer "wal"
      // here.
      EXPECT_EQ(conn.query_text("PRAGMA journal_mode"), "delete") << lang;
    }
    // Small enough to install and copy without a second thought.
    EXPECT_LT(fs::file_size(copy), 3u * 1024 * 1024) << lang;
    const Json opened = ok("file_open", {{"path", copy}});
    EXPECT_EQ(opened["project"]["name"], "Davad Oviraro") << lang;
    EXPECT_EQ(ok("example_project_is_open"), true) << lang;
    ok("file_close");
  }
}

// Ids lead from one listing to the next: the first drawing, set, board, case and attachment found
// are the ones looked into. The number given to listing() is a minimum that leaves room for more
// content, while an EXPECT_EQ on a size has to be changed along with the example.
TEST_F(GeneratedExample, EveryAreaListsItsWork) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.lang);
    open_copy(e.lang);
    const Json none = Json::object();
    listing("spaces_list", none, 8, e.lang);
    EXPECT_EQ(listing("schemes_list", none, 2, e.lang).size(), 2u);
    listing("presentations_list", none, 2, e.lang);
    listing("color_swatches_list", none, 5, e.lang);
    listing("room_prefixes_list", none, 5, e.lang);
    listing("versions_list", none, 1, e.lang);
    const Json products = listing("products_list", none, 25, e.lang);
    // Two alternatives for each product on average, so 25 products ask for at least 50 entries.
    listing("alternatives_list_all", none, 2 * products.size(), e.lang);
    // One measured floor per room.
    EXPECT_EQ(listing("measure_rows_all", none, 5, e.lang).size(), 5u);
    for (const Json& p : ok("measure_rows_all")) EXPECT_GE(p["rows"].size(), 2u);

    const Json drawings = listing("plans_drawings_list", none, 1, e.lang);
    const std::string version = ok("plans_active_version_id").get<std::string>();
    const Json pins =
        listing("plans_pins_list", {{"versionId", version}, {"drawingId", drawings[0]["id"]}}, products.size(), e.lang);
    const Json takeoff = ok("plans_pinned_quantities", {{"versionId", version}});
    // The answer maps a product to its quantity. With 25 pins that count one each the sum is 25
    // and the check fails; a single pin counting two makes it 26 and passes.
    int64_t counted = 0;
    for (const auto& [product, count] : takeoff.items()) counted += count.get<int64_t>();
    EXPECT_GT(counted, static_cast<int64_t>(pins.size()));  // some pins count several

    const Json sets = listing("presentation_sets_list", none, 1, e.lang);
    const Json set = {{"setId", sets[0]["id"]}};
    listing("presentation_subjects_list", set, 3, e.lang);
    const Json rounds = listing("presentation_versions_list", set, 2, e.lang);
    std::map<std::string, int> status_count;
    const Json cells = listing("presentation_cells_list", set, 6, e.lang);
    // The image hashes of all alternatives together. A cell's picture must be among them, but the
    // check does not tie it to one particular alternative.
    std::set<std::string> alternative_pictures;
    for (const Json& a : ok("alternatives_list_all"))
      for (const Json& img : ok("alt_images_list", {{"altId", a["id"]}})) alternative_pictures.insert(img["hash"]);
    for (const Json& c : cells) {
      ++status_count[c["status"]];
      EXPECT_TRUE(alternative_pictures.contains(c["imageHash"].get<std::string>())) << c.dump();
    }
    // A status that no cell has reads as 0 through operator[], so its absence shows up as a plain
    // count mismatch.
    EXPECT_EQ(status_count["sent"], 3);
    EXPECT_EQ(status_count["draft"], 3);

    const Json boards = listing("boards_list", none, 1, e.lang);
    // A set, since only the presence of each kind matters: three images count once, and kinds
    // beyond the five named are allowed.
    std::set<std::string> kinds;
    for (const Json& item : listing("board_items_list", {{"boardId", boards[0]["id"]}}, 10, e.lang))
      kinds.insert(item["type"]);
    for (const char* kind : {"frame", "image", "text", "product", "schedule"}) EXPECT_TRUE(kinds.contains(kind)) << kind;

    const Json lists = listing("task_lists_list", {{"scope", "project"}}, 2, e.lang);
    // Adds one for each task whose due date is a string and nothing for a null one, summed over
    // all the lists.
    size_t dated = 0;
    for (const Json& list : lists)
      for (const Json& t : listing("tasks_list", {{"scope", "project"}, {"listId", list["id"]}}, 3, e.lang))
        dated += t["due_date"].is_string();
    EXPECT_GE(dated, 10u);

    const Json cases = listing("byggesak_case_list", none, 1, e.lang);
    const Json case_id = {{"caseId", cases[0]["id"]}};
    listing("byggesak_section_list", case_id, 3, e.lang);
    const Json slots = listing("byggesak_slot_list", case_id, 6, e.lang);
    const Json attachments = listing("byggesak_slot_attachments_list", case_id, 1, e.lang);
    const Json attachment = {{"attachmentId", attachments[0]["id"]}};
    listing("byggesak_overlay_layers_list", attachment, 2, e.lang);
    listing("byggesak_overlay_elements_list", attachment, 4, e.lang);
    listing("byggesak_correspondence_list", case_id, 2, e.lang);
    size_t documents = 0;
    // A slot without a document answers null. Exactly one slot of the case may answer otherwise.
    for (const Json& slot : slots) documents += !ok("documents_get_for_slot", {{"slotId", slot["id"]}}).is_null();
    EXPECT_EQ(documents, 1u);

    listing("budget_targets_get", none, 4, e.lang);
    const Json approvals = listing("price_approval_history_list", none, 2, e.lang);
    // The older approval must carry the id of the one that replaced it.
    EXPECT_EQ(approvals[1]["superseded_by"], approvals[0]["id"]);  // newest first
    const Json current = ok("price_approval_current_get");
    // Fatal, because the next line takes an element by position: element 1 holds one entry per
    // product.
    ASSERT_TRUE(current.is_array());
    EXPECT_EQ(current[1].size(), products.size());
    ok("file_close");
  }
}

TEST_F(GeneratedExample, PricesTotalsAndDatesReadAsAProject) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.lang);
    open_copy(e.lang);
    // Currency, country and the settings of the language.
    EXPECT_EQ(ok("project_default_currency_get"), e.currency);
    EXPECT_EQ(ok("project_country_get"), e.country);
    const Json project = ok("project_get");
    EXPECT_EQ(project["currency"], e.currency);
    EXPECT_TRUE(project["client_name"].is_string());
    EXPECT_TRUE(project["cover_image_id"].is_string());
    EXPECT_GT(project["vat_rate_pct"].get<double>(), 0);
    EXPECT_GT(project["markup_pct"].get<double>(), 0);
    const Json document = ok("project_document_get");
    EXPECT_FALSE(document["address"].get<std::string>().empty());
    EXPECT_EQ(document["revisions"].size(), 2u);
    EXPECT_NE(ok("text_presets_get"), "{}");

    // Every product has two or three alternatives, one chosen and priced.
    const Json summaries = ok("alternatives_summaries");
    // Fatal on a wrong count, so the loop below cannot pass by running over an empty list.
    ASSERT_EQ(summaries.size(), 25u);
    for (const Json& s : summaries) {
      EXPECT_GE(s["alt_count"].get<int>(), 2) << s.dump();
      EXPECT_LE(s["alt_count"].get<int>(), 3) << s.dump();
      EXPECT_TRUE(s["has_chosen"].get<bool>()) << s.dump();
      EXPECT_GT(s["chosen_total"].get<double>(), 0) << s.dump();
      EXPECT_EQ(s["chosen_currency"], e.currency) << s.dump();
      EXPECT_TRUE(s["cover_image_hash"].is_string()) << s.dump();
    }
    // Both schemes price every line.
    const Json matrix = ok("matrix_rows");
    // 25 products times two schemes. The scheme names gathered in the loop must then come to
    // exactly two.
    EXPECT_EQ(matrix.size(), 50u);
    std::set<std::string> schemes;
    for (const Json& line : matrix) {
      schemes.insert(line["scheme_name"]);
      EXPECT_GT(line["unit_price"].get<double>(), 0) << line.dump();
      EXPECT_GT(line["line_total"].get<double>(), 0) << line.dump();
      EXPECT_EQ(line["currency"], e.currency) << line.dump();
    }
    EXPECT_EQ(schemes.size(), 2u);

    const Json home = ok("project_home_snapshot");
    const Json& value = home["specified_value"];
    ASSERT_TRUE(value.is_object()) << home.dump();
    EXPECT_EQ(value["priced_count"], 25);
    EXPECT_EQ(value["total_count"], 25);
    // A single total means that no amount is kept under a second currency; being fatal, it also
    // guards the [0] below.
    ASSERT_EQ(value["totals"].size(), 1u);
    EXPECT_EQ(value["totals"][0]["currency"], e.currency);
    EXPECT_GT(value["totals"][0]["total"].get<double>(), 0);
    ASSERT_TRUE(home["project_budget"].is_object());
    // Strictly greater: a budget equal to the specified total fails.
    EXPECT_GT(home["project_budget"]["amount"].get<double>(), value["totals"][0]["total"].get<double>());
    // The permit case: a dated next deadline and the latest letter.
    const Json& rollup = home["byggesak_rollup"];
    ASSERT_TRUE(rollup.is_object()) << home.dump();
    ASSERT_TRUE(rollup["next_deadline"].is_object()) << rollup.dump();
    EXPECT_EQ(rollup["next_deadline"]["date"], "2027-01-11");
    // The case type chose the full review track, so the date is an estimate.
    EXPECT_EQ(rollup["next_deadline"]["certainty"], "estimated");
    const Json& latest = home["project_facts"]["correspondence"]["latest"];
    ASSERT_TRUE(latest.is_object()) << home.dump();
    EXPECT_EQ(latest["correspondence_date"], "2026-10-26");
    EXPECT_EQ(latest["direction"], "in");
    EXPECT_GE(home["task_total_count"].get<int64_t>(), 10);
    EXPECT_GE(home["task_done_count"].get<int64_t>(), 1);

    // The schedule of the project year: the data date, a baseline the plan
    // has moved away from, and a critical path to the handover.
    const Json snapshot = ok("schedule_get_snapshot");
    EXPECT_EQ(snapshot["data_date"], "2026-11-16");
    ASSERT_TRUE(snapshot["active_baseline_id"].is_string());
    const Json computed = ok("schedule_compute");
    EXPECT_EQ(computed["project_start"], "2026-11-16");
    // Computed finish by item id, kept for the comparison with the baseline bars further down.
    std::map<std::string, std::string> finish;
    size_t critical = 0, planned = 0;
    for (const Json& row : computed["items"]) {
      finish[row["id"]] = row["early_finish"];
      // A row counts only when both flags are set; being critical off the longest path adds
      // nothing.
      critical += row["is_critical"].get<bool>() && row["on_longest_path"].get<bool>();
    }
    for (const Json& item : snapshot["items"]) planned += item["planned_start"].is_string();
    EXPECT_GE(critical, 2u);
    EXPECT_GE(planned, 3u);
    size_t moved = 0;
    // Compared as text, so any difference counts, whether the finish moved earlier or later.
    for (const Json& bar : snapshot["active_baseline_bars"]) moved += finish[bar["item_id"]] != bar["bl_finish"];
    EXPECT_GE(moved, 1u);
    ok("file_close");
  }
}

// ---- the same rows from every build ---------------------------------------------

// Every row of every table of the file as text, ids and timestamps masked
// and content kept by its digest, sorted within its table.
std::map<std::string, std::multiset<std::string>> rows_of(const fs::path& path) {
  // Matches lowercase hex anywhere in a text, so ids embedded in a longer value such as JSON are
  // masked too.
  static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  // Needs a time and a zone: "2026-11-16T08:00:00Z" becomes <ts>, while the plain date
  // "2026-11-16" stays and must agree between builds.
  static const std::regex kMoment("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?(Z|[+-]\\d\\d:\\d\\d)");
  auto conn = db::Connection::open(path.string(), db::Connection::Mode::ReadOnly);
  std::vector<std::string> tables;
  auto list = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (list.step()) tables.push_back(list.get_text(0));
  std::map<std::string, std::multiset<std::string>> out;
  for (const std::string& table : tables) {
    // A table name cannot be bound as a parameter, so it is joined into the statement as a quoted
    // identifier.
    auto st = conn.prepare("SELECT * FROM \"" + table + "\"");
    // Makes the entry even when the table has no rows, so an empty table still takes part in the
    // comparison.
    auto& rows = out[table];
    while (st.step()) {
      std::string row;
      for (int i = 0; i < st.column_count(); ++i) {
        std::string cell;
        // Asked for each value, as SQLite types belong to values and one column may hold several.
        switch (st.column_type(i)) {
          case SQLITE_NULL:
            cell = "NULL";
            break;
          // Only a column named exactly "id" is masked; counts, positions and other integers are
          // compared in full.
          case SQLITE_INTEGER:
            // A log row's number says only in which order rows were written.
            cell = st.column_name(i) == "id" ? "<n>" : std::to_string(st.get_int(i));
            break;
          case SQLITE_FLOAT:
            // Six decimals, so 0.1234561 and 0.1234564 both read as 0.123456 and count as equal.
            cell = std::to_string(st.get_double(i));
            break;
          case SQLITE_BLOB: {
            const auto blob = st.get_blob(i);
            cell = "blob:" + sha256_hex(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
            break;
          }
          default:
            cell = std::regex_replace(std::regex_replace(st.get_text(i), kUuid, "<id>"), kMoment, "<ts>");
        }
        // The column name goes in with the value, as in "name=Tap|count=2|", so a value that moves
        // to another column changes the row.
        row += st.column_name(i) + "=" + cell + "|";
      }
      // Rows that differ only in masked parts become equal. The multiset keeps each of them, where
      // a set would hide the loss of one.
      rows.insert(std::move(row));
    }
  }
  return out;
}

TEST_F(GeneratedExample, TwoBuildsGiveTheSameRows) {
  const fs::path again = root() / "again";
  // Both paths are quoted for the shell so that spaces in them do no harm. Only standard output is
  // dropped; error output still reaches the test log.
  const std::string command = std::string("\"") + MOSK_MAKE_EXAMPLE + "\" \"" + again.string() + "\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (std::string_view lang : example_project::kLanguages) {
    SCOPED_TRACE(lang);
    const auto first = rows_of(built(lang));
    const auto second = rows_of(again / example_project::installed_file_name(lang));
    // With equal table counts, finding every table of the first build in the second proves the
    // names are the same. A missing name makes at() throw.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [table, rows] : first) {
      const auto& other = second.at(table);
      EXPECT_EQ(rows.size(), other.size()) << table;
      std::vector<std::string> only_first, only_second;
      // set_difference needs sorted input, which a multiset gives, and it respects repeats: a row
      // held three times here and twice there leaves one. Both directions are taken, since rows
      // found only in the second build do not appear in the first difference.
      std::set_difference(rows.begin(), rows.end(), other.begin(), other.end(), std::back_inserter(only_first));
      std::set_difference(other.begin(), other.end(), rows.begin(), rows.end(), std::back_inserter(only_second));
      EXPECT_TRUE(only_first.empty() && only_second.empty())
          << table << ": " << (only_first.empty() ? "" : only_first[0]) << " / "
          << (only_second.empty() ? "" : only_second[0]);
    }
  }
}

}  // namespace
}  // namespace mosk::testing
