// The project's own settings: country, units, goals, hidden tools, the tool
// bar's facts, pricing, fonts, the document header, the cover image, the
// default currency, budget targets and text presets.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "project/project_settings.h"
#include "recent/store.h"
#include "state/project_access.h"
#include "support/answers.h"
#include "support/harness.h"

namespace mosk::testing {
namespace project_settings_commands_test {

// Runs the settings commands by name through the harness, against a seeded project that SetUp
// opens. ok and err return a command's result or its error, meta shows the text that was really
// stored, and direct SQL plants values or rows that the commands would not write. Many tests
// follow one path: read the default, try refused values, store a good one, then read back
// something unreadable. They end with expect_nothing_logged, which compares against the stamp
// taken in SetUp. The last fixture skips the opening step to show what happens without a project.
class ProjectSettings : public HarnessTest {
 protected:
  void SetUp() override {
    path_ = open_seeded();
    // Read after opening, so whatever opening the file writes is already part of the stamp.
    stamp_ = meta("updated_at");
  }
  // None of these settings is a logged change.
  void expect_nothing_logged() {
    EXPECT_TRUE(log_rows().empty());
    // This is the stamp in the meta table. The project row has its own updated_at, which pricing
    // and the cover image do move, so the two must not be confused.
    EXPECT_EQ(meta("updated_at"), stamp_);
  }
  // Runs several statements in one go on the connection held in the app state.
  void script(const std::string& sql) {
    state::with_conn(states().app, [&](db::Connection& c) { c.exec(sql); });
  }
  std::string path_;
  // Optional because meta gives nullopt for a key that has no row.
  std::optional<std::string> stamp_;
};

TEST_F(ProjectSettings, CountryUnitsAndGoalsAcceptExactlyTheirValues) {
  EXPECT_EQ(ok("project_country_get"), "");
  EXPECT_EQ(err("project_country_set", {{"code", "no"}}), invalid("country must be two capital letters or INTL"));
  // Codes are matched exactly, with no trimming and no change of case: a third letter, a leading
  // space, a digit and a lower-case intl are each refused.
  for (const char* bad : {"NOR", " NO", "N1", "intl"})
    EXPECT_EQ(err("project_country_set", {{"code", bad}})["tag"], "Invalid") << bad;
  EXPECT_EQ(ok("project_country_set", {{"code", "NO"}}), "NO");
  EXPECT_EQ(ok("project_country_get"), "NO");
  EXPECT_EQ(ok("project_country_set", {{"code", "INTL"}}), "INTL");
  // An empty code clears the setting by removing its row, and the getter turns a missing row back
  // into an empty string. The plain INSERT further down relies on that row being gone.
  EXPECT_EQ(ok("project_country_set", {{"code", ""}}), "");
  EXPECT_EQ(meta("country"), std::nullopt);
  build().sql("INSERT INTO meta (key, value) VALUES ('country', 'intl')");
  // The stored intl is a value the setter would refuse, and the getter treats it as unset rather
  // than passing it on.
  EXPECT_EQ(ok("project_country_get"), "");

  EXPECT_EQ(ok("project_unit_system_get"), "metric");
  EXPECT_EQ(err("project_unit_system_set", {{"system", "Imperial"}}),
            invalid("unit_system must be 'metric' or 'imperial'"));
  EXPECT_EQ(ok("project_unit_system_set", {{"system", "imperial"}}), "imperial");
  EXPECT_EQ(ok("project_unit_system_get"), "imperial");
  build().sql("UPDATE meta SET value = 'IMPERIAL' WHERE key = 'unit_system'");
  // A stored value in the wrong case falls back to the default, so readers see one of the two
  // exact names.
  EXPECT_EQ(ok("project_unit_system_get"), "metric");

  EXPECT_EQ(ok("project_goals_enabled_get"), false);
  EXPECT_EQ(ok("project_goals_enabled_set", {{"on", true}}), true);
  EXPECT_EQ(meta("goals_enabled"), "1");
  EXPECT_EQ(ok("project_goals_enabled_get"), true);
  build().sql("UPDATE meta SET value = 'true' WHERE key = 'goals_enabled'");
  // Just the text "1" means on, so a stored "true" reads as off.
  EXPECT_EQ(ok("project_goals_enabled_get"), false);
  expect_nothing_logged();
}

TEST_F(ProjectSettings, HiddenToolsAreNormalisedStoredAndShownInTheRecentList) {
  // The recent list needs an entry for this path before the set, or there would be nothing to
  // carry the hidden tools. The events so far are drained so that the later comparison sees what
  // the set itself emits.
  recent::record_recent_project(config_dir(), path_, "Seeded", std::nullopt);
  take_events();
  Json ids = Json::array({" board ", "spec", "", "board", "tasks"});
  // " board " is trimmed to board, spec and the empty id are dropped, and the second board is a
  // duplicate, which leaves two ids in their first-seen order.
  EXPECT_EQ(ok("project_hidden_tools_set", {{"ids", ids}}), Json::array({"board", "tasks"}));
  EXPECT_EQ(meta("hidden_tools"), R"(["board","tasks"])");
  EXPECT_EQ(recent::list_entries(config_dir()).at(0).hidden_tools, (std::vector<std::string>{"board", "tasks"}));
  EXPECT_EQ(take_events(), (std::vector<Emitted>{{"project:hidden-tools-changed", Json(path_)}}));

  EXPECT_EQ(ok("project_hidden_tools_set", {{"ids", Json::array()}}), Json::array());
  // Clearing the list stores an empty array and keeps the row, unlike the country, whose row is
  // removed.
  EXPECT_EQ(meta("hidden_tools"), "[]");

  // Another program's list: only its strings count; text that is no list is none.
  build().sql(R"(UPDATE meta SET value = '["board", 3, null, "plans"]' WHERE key = 'hidden_tools')");
  EXPECT_EQ(ok("project_hidden_tools_get"), Json::array({"board", "plans"}));
  build().sql("UPDATE meta SET value = '{' WHERE key = 'hidden_tools'");
  EXPECT_EQ(ok("project_hidden_tools_get"), Json::array());
  // A read that fails is the store's error, not an empty list.
  build().sql("ALTER TABLE meta RENAME TO meta_away");
  EXPECT_EQ(err("project_hidden_tools_get")["tag"], "Sqlite");
  // The table has to be back under its name before expect_nothing_logged, which reads meta.
  build().sql("ALTER TABLE meta_away RENAME TO meta");
  expect_nothing_logged();
}

TEST_F(ProjectSettings, ToolPresenceCountsOnlyLiveContent) {
  const Json none = {{"board", false}, {"plans", false}, {"versions", false},
                     {"byggesak", false}, {"tasks", false}, {"schedule", false}};
  // Keys in their order, each present.
  EXPECT_EQ(json::write_json(ok("project_tool_presence")),
            R"({"board":false,"plans":false,"versions":false,"byggesak":false,"tasks":false,"schedule":false})");
  // Each tool gets content that must not count. The board item is not deleted itself, but its
  // board is, and the task is deleted inside a live list. A single version is not enough, as the
  // tool counts as used from the second one.
  script(
      "DELETE FROM versions;"
      "INSERT INTO versions (id, name, ordinal, created_at, updated_at) VALUES ('v1', 'A', 1, 't', 't');"
      "INSERT INTO boards (id, name, created_at, updated_at, deleted_at) VALUES ('b', 'B', 't', 't', 't');"
      "INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('i', 'b', 'note', 't', 't');"
      "INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'L', 't', 't');"
      "INSERT INTO tasks (id, list_id, title, created_at, updated_at, deleted_at) VALUES ('t', 'l', 'x', 't', 't', 't');"
      "INSERT INTO drawings (id, name, created_at, updated_at, deleted_at) VALUES ('d', 'D', 't', 't', 't')");
  EXPECT_EQ(ok("project_tool_presence"), none);  // one version, a deleted board, deleted task and drawing
  // The earlier rows are brought back by clearing deleted_at, so for boards, tasks and drawings
  // the deletion mark is the sole difference between the two answers.
  script(
      "INSERT INTO versions (id, name, ordinal, created_at, updated_at) VALUES ('v2', 'B', 2, 't', 't');"
      "UPDATE boards SET deleted_at = NULL; UPDATE tasks SET deleted_at = NULL; UPDATE drawings SET deleted_at = NULL;"
      "INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('c', 'C', 't', 't');"
      "INSERT INTO schedule_items (id, name, created_at, updated_at) VALUES ('s', 'S', 't', 't')");
  EXPECT_EQ(ok("project_tool_presence"), (Json{{"board", true}, {"plans", true}, {"versions", true},
                                               {"byggesak", true}, {"tasks", true}, {"schedule", true}}));
}

TEST_F(ProjectSettings, ToolDeadlinesFollowPermitRollupAndDueTasks) {
  const Json none = {{"byggesak", false}, {"tasks", false}};
  EXPECT_EQ(ok("project_tool_deadlines"), none);
  // A case with no dates has a rollup but no next deadline.
  build().sql("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('c', 'C', 't', 't')");
  EXPECT_EQ(ok("project_tool_deadlines"), none);
  // The clock stands at 23:30 on the due date itself, so the task below counts on the day it is
  // due and not just once that day has passed.
  clock().set("2025-06-10T23:30:00Z");
  script(
      "INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'L', 't', 't');"
      "INSERT INTO tasks (id, list_id, title, created_at, updated_at, due_date) "
      "VALUES ('t', 'l', 'x', 't', 't', '2025-06-10')");
  // The permit side stays false because the case still has no dates.
  EXPECT_EQ(ok("project_tool_deadlines"), (Json{{"byggesak", false}, {"tasks", true}}));
}

TEST_F(ProjectSettings, PricingChecksInOrderAndWritesRowAndModeTogether) {
  EXPECT_EQ(ok("project_pricing_get"),
            (Json{{"vat_rate_pct", 25.0}, {"markup_pct", 0.0}, {"markup_mode", "markup"}, {"contingency_pct", 0.0}}));
  // The setter takes camelCase names while the getter answers in snake_case, so this helper's
  // result cannot be compared directly with what is read back.
  auto pricing = [](double vat, double markup, std::string mode, double contingency) {
    return Json{{"vatRatePct", vat}, {"markupPct", markup}, {"markupMode", mode}, {"contingencyPct", contingency}};
  };
  struct Case {
    Json args;
    std::string message;
  };
  // The second row has both a bad VAT rate and a bad mode, and the VAT message wins, which fixes
  // the order of the checks. The mode's message quotes the value with its inner quotes escaped.
  const Case refused[] = {
      {pricing(100.5, 0, "markup", 0), "vat_rate_pct must be a finite number between 0 and 100"},
      {pricing(100.5, 0, "Markup", 0), "vat_rate_pct must be a finite number between 0 and 100"},
      {pricing(25, -1, "markup", 0), "markup_pct must be a finite number >= 0"},
      {pricing(25, std::numeric_limits<double>::infinity(), "markup", 0), "markup_pct must be a finite number >= 0"},
      {pricing(25, 0, "Margin \"x\"", 0), R"(markup_mode must be 'markup' or 'margin', got "Margin \"x\"")"},
      {pricing(25, 0, "margin", -0.5), "contingency_pct must be a finite number between 0 and 100"},
  };
  for (const auto& c : refused) EXPECT_EQ(err("project_pricing_set", c.args), invalid(c.message)) << c.args.dump();

  clock().set("2025-02-03T04:05:06Z");
  // 100 is the inclusive upper limit for VAT, while the markup has a lower limit but accepts 250.
  EXPECT_EQ(ok("project_pricing_set", pricing(100, 250, "margin", 0)), nullptr);
  EXPECT_EQ(ok("project_pricing_get"), (Json{{"vat_rate_pct", 100.0}, {"markup_pct", 250.0},
                                             {"markup_mode", "margin"}, {"contingency_pct", 0.0}}));
  // Saving prices moves the project row's stamp to the clock's time, written with +00:00 instead
  // of Z.
  EXPECT_EQ(ok("project_get")["updated_at"], "2025-02-03T04:05:06+00:00");
  expect_nothing_logged();

  // A mode that cannot be stored takes the new percentages back with it.
  build().sql(
      "CREATE TRIGGER no_mode BEFORE UPDATE ON meta WHEN NEW.key = 'pricing.markup_mode' "
      "BEGIN SELECT RAISE(ABORT, 'mode refused'); END");
  // The trigger fires on an update, which works because the accepted call above has already stored
  // a mode row. The percentages live in the project row and pass; the mode is then refused.
  EXPECT_EQ(err("project_pricing_set", pricing(10, 1, "markup", 5))["tag"], "Sqlite");
  // Still 100 and not 10, so both writes share one transaction.
  EXPECT_EQ(ok("project_pricing_get")["vat_rate_pct"], 100.0);
}

TEST_F(ProjectSettings, FontsAreTrimmedClearedAndLimitedInCharacters) {
  EXPECT_EQ(ok("project_fonts_get"), (Json{{"heading", nullptr}, {"text", nullptr}}));
  EXPECT_EQ(ok("project_fonts_set", {{"heading", "Inter"}, {"text", "Lora"}}),
            (Json{{"heading", "Inter"}, {"text", "Lora"}}));
  // A heading that is blank after trimming removes its key, while the tabs around the other name
  // are simply cut off.
  EXPECT_EQ(ok("project_fonts_set", {{"heading", "   "}, {"text", "\tSource Serif\t"}}),
            (Json{{"heading", nullptr}, {"text", "Source Serif"}}));
  EXPECT_EQ(meta("fonts.heading"), std::nullopt);
  EXPECT_EQ(ok("project_fonts_get"), (Json{{"heading", nullptr}, {"text", "Source Serif"}}));

  // Each of these characters takes two bytes, so the name is 200 characters but 400 bytes long. It
  // is accepted, and one more letter makes 201 and is refused, which shows that characters are
  // counted and not bytes.
  std::string two_byte_200;
  for (int i = 0; i < 200; ++i) two_byte_200 += "\xC3\xA9";
  EXPECT_EQ(ok("project_fonts_set", {{"heading", two_byte_200}, {"text", nullptr}})["heading"], two_byte_200);
  const Json too_long = invalid("font family must be under 200 characters with no control characters");
  EXPECT_EQ(err("project_fonts_set", {{"heading", two_byte_200 + "e"}, {"text", nullptr}}), too_long);
  // A tab inside the name survives trimming and is refused as a control character. The valid
  // heading sent with it must not be stored either.
  EXPECT_EQ(err("project_fonts_set", {{"heading", "A"}, {"text", "Open\tSans"}}), too_long);
  EXPECT_EQ(meta("fonts.heading"), two_byte_200);  // a refusal writes neither key
  expect_nothing_logged();
}

TEST_F(ProjectSettings, DocumentHeaderIsCheckedNormalisedAndReadBackWithDefaults) {
  const Json default_doc = {{"address", ""}, {"project_no", ""}, {"property_no", ""}, {"document_no", ""},
                            {"status", "for_approval"}, {"revisions", Json::array()}};
  EXPECT_EQ(ok("project_document_get"), default_doc);

  // The address is 501 characters as sent and passes because the newline is trimmed before the
  // length is checked. The fields left out must come back as empty strings.
  Json doc = {{"address", std::string(500, 'a') + "\n"},
              {"project_no", " P-1 "},
              {"status", "draft"},
              {"revisions", Json::array({Json{{"letter", " b "}, {"date", " 2024-02-29 "}, {"status", "approved"}}})}};
  Json stored = ok("project_document_set", {{"document", doc}});
  EXPECT_EQ(stored["address"], std::string(500, 'a'));
  EXPECT_EQ(stored["project_no"], "P-1");
  // The letter is trimmed and upper-cased, the date is trimmed and the missing change text becomes
  // empty. 2024-02-29 is a real date because 2024 is a leap year.
  EXPECT_EQ(stored["revisions"][0], (Json{{"letter", "B"}, {"date", "2024-02-29"}, {"change", ""}, {"status", "approved"}}));
  EXPECT_EQ(ok("project_document_get"), stored);

  Json many = Json::array();
  // All 201 revisions are invalid in themselves, so getting the count message shows that the
  // number is checked before their contents.
  for (int i = 0; i < 201; ++i) many.push_back(Json{{"letter", "!"}, {"date", "x"}, {"status", "x"}});
  EXPECT_EQ(err("project_document_set", {{"document", {{"revisions", many}}}}), invalid("too many revisions"));
  auto revision = [](const char* letter, const char* date, const char* status = "draft") {
    return Json{{"revisions", Json::array({Json{{"letter", letter}, {"date", date}, {"status", status}}})}};
  };
  // The offending value is quoted: the letter as checked, the date as sent.
  const struct {
    Json document;
    const char* message;
  } refused[] = {
      {revision(" abcd ", "2024-01-01"), R"(revision letter must be A-Z, got "ABCD")"},
      {revision("", "2024-01-01"), R"(revision letter must be A-Z, got "")"},
      {revision("1", "2024-01-01"), R"(revision letter must be A-Z, got "1")"},
      {revision("A", " 2023-02-29 "), R"(revision date must be YYYY-MM-DD, got " 2023-02-29 ")"},
      {revision("A", "2024-01-01", "Draft"), R"(unknown document status "Draft")"},
      {Json{{"status", "final"}}, R"(unknown document status "final")"},
  };
  // The four-letter code is reported as ABCD, after trimming and upper-casing, whereas the date
  // keeps the spaces it was sent with. 2023-02-29 has the right form but does not exist, so the
  // check goes beyond the pattern.
  for (const auto& c : refused)
    EXPECT_EQ(err("project_document_set", {{"document", c.document}}), invalid(c.message)) << c.document.dump();
  EXPECT_EQ(err("project_document_set", {{"document", {{"address", "a\nb"}}}}),
            invalid("address must be under 500 characters on one line"));
  // A revision without its date is refused as an argument, before any work.
  EXPECT_TRUE(err("project_document_set", {{"document", {{"revisions", Json::array({Json{{"letter", "A"}}})}}}})
                  .is_string());
  EXPECT_EQ(ok("project_document_get"), stored);  // refusals changed nothing

  // The first text is not JSON at all, and the second parses but its revision lacks a letter. Both
  // give the whole default document rather than the parts that could be read.
  for (const char* unreadable : {"not json", R"({"revisions":[{"date":"2024-01-01","status":"draft"}]})"}) {
    build().sql("UPDATE meta SET value = ?1 WHERE key = 'document'", unreadable);
    EXPECT_EQ(ok("project_document_get"), default_doc) << unreadable;
  }
  expect_nothing_logged();
}

TEST_F(ProjectSettings, CoverImageMustBeStoredInTheFile) {
  // The single zero byte is no real PNG, and the command accepts the hash anyway: it asks whether
  // the image row exists and does not decode the picture.
  build().sql(
      "INSERT INTO images (hash, mime, bytes, width, height, created_at, kind) "
      "VALUES ('abc', 'image/png', x'00', 1, 1, 't', 'original')");
  clock().set("2025-05-05T05:05:05Z");
  EXPECT_EQ(ok("project_cover_image_set", {{"hash", " abc\n"}}), "abc");
  Json project = ok("project_get");
  EXPECT_EQ(project["cover_image_id"], "abc");
  EXPECT_EQ(project["updated_at"], "2025-05-05T05:05:05+00:00");
  EXPECT_EQ(err("project_cover_image_set", {{"hash", "nope"}}), invalid("cover image not found in this file"));
  EXPECT_EQ(ok("project_get")["cover_image_id"], "abc");
  // A blank hash and a null one both clear the cover, and neither is looked up among the images.
  EXPECT_EQ(ok("project_cover_image_set", {{"hash", "  "}}), nullptr);
  EXPECT_EQ(ok("project_cover_image_set", {{"hash", nullptr}}), nullptr);
  EXPECT_EQ(ok("project_get")["cover_image_id"], nullptr);
  expect_nothing_logged();
}

// A call's arguments are read from the parsed call, which keeps the last of
// a key the text gave twice: inside a target as anywhere else.
TEST_F(ProjectSettings, ABudgetTargetKeyGivenTwiceCountsWithItsLastValue) {
  // Sent as raw text because a Json object built here would hold each key once, and the repeated
  // key would be lost before the call.
  const auto out = bridge({R"({"id":1,"cmd":"budget_targets_set","args":{"targets":[)"
                           R"({"axis":"room","axis":"project","amount":5,"currency":"NOK","amount":7}]}})"});
  // Fatal, unlike the other checks, because the next line indexes the first answer.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json::parse(out[0]), (Json{{"id", 1}, {"ok", nullptr}}));
  // axis ends as project and amount as 7, the last values given. The amount is stored as a
  // floating-point number, hence 7.0, and the absent key becomes null.
  EXPECT_EQ(meta("budget_targets"), R"([{"axis":"project","key":null,"amount":7.0,"currency":"NOK"}])");
}

TEST_F(ProjectSettings, DefaultCurrencyBudgetTargetsAndTextPresets) {
  EXPECT_EQ(ok("project_default_currency_get"), "EUR");
  EXPECT_EQ(ok("project_default_currency_set", {{"code", " nok "}}), nullptr);
  EXPECT_EQ(ok("project_default_currency_get"), "NOK");
  // The message quotes the code after trimming and upper-casing, so no is reported as NO. The
  // budget target check further down quotes its currency as it was sent, spaces included.
  for (const auto& [code, quoted] : std::vector<std::pair<std::string, std::string>>{
           {"no", "\"NO\""}, {"nokk", "\"NOKK\""}, {"N0K", "\"N0K\""}, {"", "\"\""}})
    EXPECT_EQ(err("project_default_currency_set", {{"code", code}}),
              invalid("currency must be a 3-letter ISO code, got " + quoted));

  EXPECT_EQ(ok("budget_targets_get"), Json::array());
  // An amount of 0 is allowed, and a blank key means the same as no key, so both targets are
  // stored with null.
  Json targets = Json::array({Json{{"axis", "project"}, {"amount", 0}, {"currency", "eur"}},
                              Json{{"axis", "room"}, {"key", "  "}, {"amount", 1200.5}, {"currency", " nok "}}});
  EXPECT_EQ(ok("budget_targets_set", {{"targets", targets}}), nullptr);
  EXPECT_EQ(meta("budget_targets"),
            R"([{"axis":"project","key":null,"amount":0.0,"currency":"EUR"},)"
            R"({"axis":"room","key":null,"amount":1200.5,"currency":"NOK"}])");
  // The keys are equal once trimmed, so these two count as the same target even though their
  // amounts differ.
  const Json dup = Json::array({Json{{"axis", "room"}, {"key", "Bath"}, {"amount", 1}, {"currency", "NOK"}},
                                Json{{"axis", "room"}, {"key", " Bath "}, {"amount", 2}, {"currency", "NOK"}}});
  EXPECT_EQ(err("budget_targets_set", {{"targets", dup}}),
            invalid("duplicate budget target for axis \"room\" key Some(\"Bath\")"));
  EXPECT_EQ(err("budget_targets_set",
                {{"targets", Json::array({Json{{"axis", "room"}, {"amount", 1}, {"currency", " eu "}}})}}),
            invalid("currency must be a 3-letter ISO code, got \" eu \""));
  // Both refused lists left the two targets from the first save in place.
  EXPECT_EQ(ok("budget_targets_get").size(), 2u);
  // Unreadable targets are reported as an error, whereas the hidden tools and the document header
  // fall back to their defaults. Saving a new list still works and replaces the bad text.
  build().sql("UPDATE meta SET value = '{not a list' WHERE key = 'budget_targets'");
  EXPECT_EQ(err("budget_targets_get")["tag"], "Json");
  EXPECT_EQ(ok("budget_targets_set", {{"targets", Json::array()}}), nullptr);
  EXPECT_EQ(meta("budget_targets"), "[]");

  EXPECT_EQ(ok("text_presets_get"), "{}");
  // The presets are kept as plain text and never parsed: the 2.50, the line break, the tab and the
  // part that is not JSON must all come back byte for byte.
  const std::string presets = "{\"h1\": [1, 2.50]}\n\t\"odd\" \xC3\xA9 not json";
  EXPECT_EQ(ok("text_presets_save", {{"json", presets}}), nullptr);
  EXPECT_EQ(ok("text_presets_get"), presets);
  expect_nothing_logged();
}

TEST_F(ProjectSettings, ReassigningACategoryMovesOnlyLiveProducts) {
  build().sql(
      "INSERT INTO products (id, name, category, created_at, updated_at, deleted_at) VALUES "
      "('a', 'A', 'lighting', 't', 't', NULL), ('b', 'B', 'lighting', 't', 't', 't'), "
      "('c', 'C', 'doors', 't', 't', NULL)");
  state::with_conn(states().app, [](db::Connection& c) {
    // The return value is the number of rows moved. Two products are in lighting, but b is
    // deleted, so the answer is 1. The target may be a custom id that is not in the built-in list.
    EXPECT_EQ(project_settings::reassign_product_category(c, "lighting", "cat_mine", "now"), 1);
    // nullopt takes the category away, which differs from the empty string refused below.
    EXPECT_EQ(project_settings::reassign_product_category(c, "doors", std::nullopt, "now"), 1);
    EXPECT_EQ(project_settings::reassign_product_category(c, "unused", "doors", "now"), 0);
    try {
      project_settings::reassign_product_category(c, "cat_mine", "", "now");
      ADD_FAILURE() << "accepted an empty category";
    } catch (const AppError& e) {
      // Checks the start and the end of the message, so the categories listed in between can
      // change without breaking this test.
      EXPECT_EQ(e.message().rfind("invalid input: category must be one of: sanitaryware, tile_stone, ", 0), 0u);
      EXPECT_TRUE(e.message().ends_with("structural_steel, other"));
    }
    // The inner query sorts by id so that the joined text has a fixed order, and ifnull shows a
    // cleared category as a dash, since a null would make the whole entry vanish. b keeps both its
    // category and its old stamp.
    EXPECT_EQ(c.query_text("SELECT group_concat(id || '=' || ifnull(category, '-') || '@' || updated_at, ' ') "
                           "FROM (SELECT * FROM products WHERE id IN ('a','b','c') ORDER BY id)"),
              "a=cat_mine@now b=lighting@t c=-@now");
  });
}

// Has no SetUp of its own, so no project is open when the commands run.
class ProjectSettingsClosed : public HarnessTest {};

TEST_F(ProjectSettingsClosed, EveryCommandNeedsAnOpenProjectButBadArgumentsComeFirst) {
  // The pricing arguments are out of range and its mode is unknown, yet the answer is
  // NoProjectOpen: that command looks for the project before it checks values. The two calls after
  // the loop do it the other way round, refusing a bad currency or axis before they ask for a
  // project.
  const std::pair<const char*, Json> calls[] = {
      {"project_country_get", Json::object()},
      {"project_country_set", {{"code", "NO"}}},
      {"project_unit_system_set", {{"system", "metric"}}},
      {"project_goals_enabled_set", {{"on", true}}},
      {"project_hidden_tools_set", {{"ids", Json::array()}}},
      {"project_tool_deadlines", Json::object()},
      {"project_tool_presence", Json::object()},
      {"project_pricing_set", {{"vatRatePct", 500}, {"markupPct", 0}, {"markupMode", "x"}, {"contingencyPct", 0}}},
      {"project_fonts_get", Json::object()},
      {"project_document_set", {{"document", Json::object()}}},
      {"project_cover_image_set", {{"hash", nullptr}}},
      {"budget_targets_get", Json::object()},
      {"text_presets_save", {{"json", "{}"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(err(name, args)["tag"], "NoProjectOpen") << name;
  EXPECT_EQ(err("project_default_currency_set", {{"code", "x"}}),
            invalid("currency must be a 3-letter ISO code, got \"X\""));
  EXPECT_EQ(err("budget_targets_set", {{"targets", Json::array({Json{{"axis", "x"}, {"amount", 1}, {"currency", "NOK"}}})}}),
            invalid("budget target axis must be 'project', 'room', or 'category', got \"x\""));
}

}  // namespace
}  // namespace mosk::testing
