// The built-in schedule templates and their application.
#include <gtest/gtest.h>

#include <map>

#include "i18n/i18n.h"
#include "schedule/templates.h"
#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace schedule_templates_test {

// 23:30 on the 4th at UTC-5 is the 5th in UTC.
constexpr const char* kClock = "2025-03-04T23:30:00-05:00";
constexpr const char* kNow = "2025-03-05T04:30:00+00:00";
// The data date follows the UTC day. The clock's local day would give 2025-03-04 and fail the
// comparisons below.
constexpr const char* kToday = "2025-03-05";

// SetUp fixes the clock but opens no project, because some tests open one file after another and
// name each themselves.
class ScheduleTemplates : public ScheduleTest {
 protected:
  void SetUp() override { clock().set(kClock); }
  // Returns the raw value of the call, which is the item count on success and the error object on
  // refusal, so tests can compare it with either.
  Json apply(const std::string& id, const std::string& lang) {
    return call("schedule_apply_template", {{"templateId", id}, {"lang", lang}}).value;
  }
  // Runs the query on the application's own connection, for facts that the snapshot does not show.
  int64_t count(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return c.query_int(sql); });
  }
};

TEST_F(ScheduleTemplates, FitoutInNorwegian) {
  open_seeded();
  const std::string cal = ok("schedule_ensure_default_calendar")["id"];
  // Taken after the calendar exists, so that the log rows read later are those of the template
  // alone.
  const int64_t before = last_log_id();
  EXPECT_EQ(apply("fitout", "nb"), 10);

  Json s = ok("schedule_get_snapshot");
  const Json& items = s["items"];
  ASSERT_EQ(items.size(), 10u);
  std::vector<std::string> names;
  std::map<std::string, std::string> id_of;
  // Positions start at 1, so index 0 must hold 1.0. The ids are collected by wbs_code on the way,
  // because parents and links are checked below through codes such as 2 and 2.1 while the ids
  // differ from run to run.
  for (size_t i = 0; i < items.size(); ++i) {
    const Json& item = items[i];
    names.push_back(item["name"]);
    id_of[item["wbs_code"]] = item["id"];
    EXPECT_EQ(item["position"], static_cast<double>(i + 1));
    EXPECT_EQ(item["updated_by"], "template");
    EXPECT_EQ(item["created_at"], kNow);
    EXPECT_EQ(item["pct_complete"], 0.0);
    // Only the first activity, 1.1, is pinned to a date. The other items keep a null start and get
    // their dates from the computation.
    EXPECT_EQ(item["planned_start"], item["wbs_code"] == "1.1" ? Json(kToday) : Json(nullptr)) << item["name"];
    EXPECT_EQ(item["gate_kind"], nullptr);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"Forarbeid", "Riggetablering", "Riving", "Grovarbeid", "Grovarbeid elektro",
                                      "Grovarbeid rør", "Overflater", "Sparkling", "Maling", "Overlevering"}));
  EXPECT_EQ(items[0]["kind"], "phase");
  EXPECT_EQ(items[0]["parent_id"], nullptr);
  EXPECT_EQ(items[0]["duration_days"], nullptr);
  EXPECT_EQ(items[4]["kind"], "activity");
  EXPECT_EQ(items[4]["parent_id"], id_of["2"]);
  EXPECT_EQ(items[4]["duration_days"], 10);
  EXPECT_EQ(items[9]["kind"], "milestone");
  EXPECT_EQ(items[9]["duration_days"], 0);

  ASSERT_EQ(s["dependencies"].size(), 6u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_dependencies WHERE updated_by = 'template' AND lag_elapsed = 0"), 6);
  // The links come in no order that the test relies on, so the start-to-start one is picked out by
  // its type. Starting from null lets the assertion below catch its absence before the fields are
  // read.
  Json ss = nullptr;
  for (const Json& d : s["dependencies"])
    if (d["dep_type"] == "SS") ss = d;
  ASSERT_FALSE(ss.is_null());
  EXPECT_EQ(ss["pred_id"], id_of["2.1"]);
  EXPECT_EQ(ss["succ_id"], id_of["2.2"]);
  EXPECT_EQ(ss["lag_days"], 2);

  EXPECT_EQ(s["data_date"], kToday);
  // The calendar made before the call is reused: there is still one, with the same id.
  EXPECT_EQ(s["calendars"].size(), 1u);
  EXPECT_EQ(s["calendars"][0]["id"], cal);
  // The whole application is logged as one row with row id * and the template id as its new value,
  // not as a row for each of the ten items and six links.
  EXPECT_EQ(
      log_rows(before),
      (std::vector<LogRow>{{kNow, "schedule_items", "*", "template", std::nullopt, std::nullopt, "fitout", "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  // The applied schedule computes from today.
  Json computed = ok("schedule_compute");
  EXPECT_EQ(computed["project_start"], kToday);
  // Ten items are stored but seven are computed, so a stored item does not necessarily have a
  // computed entry.
  EXPECT_EQ(computed["items"].size(), 7u);
}

TEST_F(ScheduleTemplates, EachTemplateOnAFreshProject) {
  const std::pair<const char*, int64_t> expected[] = {{"fitout", 10}, {"permit", 10}, {"riba", 13}, {"norway", 12}};
  const std::map<std::string, size_t> links = {{"fitout", 6}, {"permit", 6}, {"riba", 6}, {"norway", 7}};
  for (const auto& [id, n] : expected) {
    // Each template gets a file of its own, since a project that already has items refuses a
    // template.
    open_seeded(std::string(id) + ".mosk");
    // No calendar yet: the template makes the default one.
    EXPECT_EQ(apply(id, "en"), n) << id;
    Json s = ok("schedule_get_snapshot");
    EXPECT_EQ(s["items"].size(), static_cast<size_t>(n));
    EXPECT_EQ(s["dependencies"].size(), links.at(id));
    ASSERT_EQ(s["calendars"].size(), 1u);
    EXPECT_EQ(s["calendars"][0]["name"], "Project calendar");
    auto rows = log_rows();
    // The calendar is logged before the template row, and the indexing below relies on that order.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].table, "calendars");
    EXPECT_EQ(rows[1].new_value, id);
    // The second application is refused by the items of the first. The two checks that follow show
    // that it added neither log rows nor items.
    EXPECT_EQ(apply(id, "en"), invalid("the schedule already has items; clear it before applying a template"));
    EXPECT_EQ(log_rows().size(), 2u);
    EXPECT_EQ(ok("schedule_get_snapshot")["items"].size(), static_cast<size_t>(n));
    ok("schedule_compute");
    ok("file_close");
  }
}

// The riba names are English under nb and pt-BR too. For fitout, the unknown language de gives the
// English names, and so does NB, because the language code is matched by case.
TEST_F(ScheduleTemplates, NamesFollowTheLanguageWithEnglishAsTheBase) {
  const std::tuple<const char*, const char*, std::vector<std::string>> cases[] = {
      {"riba", "nb", {"Stage 1: Preparation & Briefing", "Briefing"}},
      {"riba", "pt-BR", {"Stage 1: Preparation & Briefing", "Briefing"}},
      {"fitout", "de", {"Pre-construction", "Site setup"}},
      {"fitout", "NB", {"Pre-construction", "Site setup"}},
      {"fitout", "pt-BR", {"Pré-obra", "Instalação do canteiro"}},
      {"norway", "nb", {"Skisseprosjekt", "Skisseprosjekt"}},
  };
  // The counter gives each case a new file name; the template id would not do, as it repeats
  // across the cases.
  int n = 0;
  for (const auto& [id, lang, first_names] : cases) {
    open_seeded("p" + std::to_string(n++) + ".mosk");
    apply(id, lang);
    Json items = ok("schedule_get_snapshot")["items"];
    EXPECT_EQ(items[0]["name"], first_names[0]) << id << " " << lang;
    EXPECT_EQ(items[1]["name"], first_names[1]) << id << " " << lang;
    ok("file_close");
  }
}

TEST_F(ScheduleTemplates, PermitGatesAndMilestoneLinks) {
  open_seeded();
  apply("permit", "en");
  Json s = ok("schedule_get_snapshot");
  std::map<std::string, std::string> by_id;
  std::vector<std::string> gates;
  for (const Json& item : s["items"]) {
    // Links carry ids only, so the names are kept by id to let the link check below speak of
    // milestones by name.
    by_id[item["id"]] = item["name"];
    if (!item["gate_kind"].is_null()) gates.push_back(item["gate_kind"]);
  }
  // The gates are compared in snapshot order, so their sequence is checked along with their
  // presence.
  EXPECT_EQ(gates, (std::vector<std::string>{"pre_app_enquiry", "permission_granted", "notice_to_commence",
                                             "completion_signoff"}));
  bool milestone_link = false;
  for (const Json& d : s["dependencies"])
    milestone_link |= by_id[d["pred_id"]] == "Permission granted" && by_id[d["succ_id"]] == "Notice to commence work";
  EXPECT_TRUE(milestone_link);
}

TEST_F(ScheduleTemplates, RefusalsWriteNothing) {
  open_seeded();
  // Template ids match exactly: another case, a trailing space or an empty id is unknown, and the
  // message repeats the id untrimmed.
  for (const char* id : {"Fitout", "FITOUT", "fitout ", ""})
    EXPECT_EQ(apply(id, "nb"), invalid(std::string("unknown template: ") + id));
  build().schedule_item({.name = "Mine"});
  EXPECT_EQ(apply("fitout", "nb"), invalid("the schedule already has items; clear it before applying a template"));
  // Neither kind of refusal leaves a log row, a default calendar or a data date behind, although a
  // successful call makes all three.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM calendars"), 0);
  EXPECT_EQ(meta("schedule_data_date"), std::nullopt);
  // lang is required: the call is refused before the command runs.
  EXPECT_TRUE(err("schedule_apply_template", {{"templateId", "fitout"}}).is_string());
}

TEST_F(ScheduleTemplates, FailedInsertLeavesNoTrace) {
  open_seeded();
  // The trigger blocks links only. Items, data date and log must be gone as well, which shows that
  // the application succeeds or fails as a whole.
  build().sql("CREATE TRIGGER no_links BEFORE INSERT ON schedule_dependencies BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(apply("fitout", "en"), app_error("Sqlite", "sqlite error: no"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_items"), 0);
  EXPECT_EQ(meta("schedule_data_date"), std::nullopt);
  EXPECT_TRUE(log_rows().empty());
}

TEST(ScheduleTemplateCatalogues, EveryItemNameIsInEveryCatalogue) {
  size_t names = 0;
  for (const char* lang : {"en", "nb", "pt-BR"}) {
    const auto own = std::string(lang) == "en"   ? i18n::parse_catalogue(i18n::english_catalogue())
                     : std::string(lang) == "nb" ? i18n::parse_catalogue(i18n::norwegian_catalogue())
                                                 : i18n::parse_catalogue(i18n::portuguese_catalogue());
    // Reset for each language, so the final figure is that of one pass: 10 + 10 + 13 + 12 = 45
    // items, not three times that.
    names = 0;
    for (const auto& t : schedule::item_templates::builtin_templates())
      for (const auto& item : t.items) {
        const std::string key = "schedule.template." + std::string(t.id) + ".item." + std::string(item.key);
        EXPECT_TRUE(own.count(key)) << lang << " " << key;
        // The built-in name doubles as the English text, so the two must stay equal. The count
        // check keeps at() from throwing on a key already reported as missing.
        if (std::string(lang) == "en" && own.count(key)) {
          EXPECT_EQ(own.at(key), item.name);
        }
        ++names;
      }
  }
  EXPECT_EQ(names, 45u);
}

}  // namespace
}  // namespace mosk::testing
