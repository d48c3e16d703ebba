/*
 * Checks the document and date categories of permit cases, first by calling the lookup functions
 * on a hand-built library state, then by sending commands through a signed-in fixture. Signed out,
 * the lists come from built-in tables and changes are refused; signed in, custom rows join the
 * seeded ones in the user's library. Renaming or deleting a document category, or deleting a date
 * category, also updates the open project once the library has changed. Tests of that follow-up
 * therefore create categories, open a project and attach rows to them before making the change.
 */
#include <gtest/gtest.h>

#include "error/app_error.h"
#include "library/categories/permit_documents.h"
#include "library/categories/permit_dates.h"
#include "library/user_library.h"
#include "library/signed_in.h"
#include "support/answers.h"
#include "support/harness.h"

namespace mosk::library {
namespace library_permit_categories_test {

// Keys match as a whole: a capital letter, a stray space, an empty string or the mere beginning of
// a key such as "drainage" finds nothing.
TEST(PermitCategories, BuiltinKeysAreExact) {
  EXPECT_EQ(categories::permit_documents::builtin_by_key("drainage_water"), "Drainage & Water");
  EXPECT_EQ(categories::permit_documents::builtin_by_key("fire_safety"), "Fire Safety");
  for (const char* other : {"Structural", " other", "other ", "", "drainage"})
    EXPECT_EQ(categories::permit_documents::builtin_by_key(other), std::nullopt) << other;
  for (const auto& c : categories::permit_dates::kBuiltinDateCategories)
    EXPECT_TRUE(categories::permit_dates::is_builtin_key(c.id));
  for (const char* other : {"Review_track", "permit_granted_date ", "", "date-1"})
    EXPECT_FALSE(categories::permit_dates::is_builtin_key(other)) << other;
}

// Takes one state through three stages: no library, a library without tables, then one with a
// custom row of each sort. The blocks build on each other, so their order matters.
TEST(PermitCategories, CustomOnesNeedTheUsersLibrary) {
  state::LibraryState state;
  EXPECT_FALSE(is_open(state));
  try {
    // FAIL on the next line is reached when nothing was thrown, so a silent success cannot pass
    // for the expected error.
    categories::permit_documents::custom_category_name(state, "c1");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::NoProjectOpen);
  }
  try {
    categories::permit_dates::check_custom_category(state, "d1");
    FAIL();
  } catch (const AppError& e) {
    // The date check reports a closed library as invalid input naming the id, unlike the document
    // lookup above, which answers NoProjectOpen.
    EXPECT_EQ(e.message(), "invalid input: cannot set a custom date category value while signed out: d1");
  }
  // A library without the tables has no such categories.
  state.user_library.value.emplace(state::UserLibrary{"u1", db::Connection::open(":memory:")});
  // An empty in-memory database is enough to count as open; the tables play no part in it.
  EXPECT_TRUE(is_open(state));
  try {
    categories::permit_documents::custom_category_name(state, "c1");
    FAIL();
  } catch (const AppError& e) {
    // The missing table surfaces as an ordinary "not found", not as a database error.
    EXPECT_EQ(e.message(), "invalid input: category not found: c1");
  }
  // These four columns are all the two lookups need. A NULL deleted_at marks a row as live.
  state.user_library.value->db.exec(
      "CREATE TABLE byggesak_categories (id TEXT, name TEXT, origin TEXT, deleted_at TEXT);"
      "INSERT INTO byggesak_categories VALUES ('c1', 'Soil', 'custom', NULL);"
      "CREATE TABLE byggesak_date_categories (id TEXT, name TEXT, origin TEXT, deleted_at TEXT);"
      "INSERT INTO byggesak_date_categories VALUES ('d1', 'Survey', 'custom', NULL);");
  EXPECT_EQ(categories::permit_documents::custom_category_name(state, "c1"), "Soil");
  EXPECT_NO_THROW(categories::permit_dates::check_custom_category(state, "d1"));
}

}  // namespace
}  // namespace mosk::library

// ---- the commands, through the real dispatcher ----------------------------------

namespace mosk::library {
namespace library_permit_categories_test {

using testing::app_error;
using testing::invalid;
using Rows = std::vector<std::vector<std::string>>;

// Adds shortcuts for building cases and slots by command and for reading the open project's tables
// directly, so that effects the commands do not return can be checked.
class PermitCategoryCommandsTest : public testing::SignedInTest {
 protected:
  Rows project(const std::string& sql) { return build().select(sql); }
  std::string new_case() { return ok("byggesak_case_create", {{"name", "Case"}, {"caseType", nullptr}})["id"]; }
  // Creating a slot takes no category, so a second command sets it. That one stores the category's
  // name beside its id, which is why later renames have to reach the slots.
  std::string new_slot(const std::string& case_id, const Json& category) {
    std::string id = ok("byggesak_slot_create",
                        {{"caseId", case_id}, {"sectionId", nullptr}, {"title", "Slot"}, {"sourceUrl", nullptr}})["id"];
    ok("byggesak_slot_set_category", {{"id", id}, {"categoryId", category}});
    return id;
  }
};

// The built-in tables answer the lists with empty timestamps, as no stored row stands behind them.
// A refused change gives NoProjectOpen when its arguments are acceptable, and the argument's own
// error otherwise.
TEST_F(PermitCategoryCommandsTest, SignedOutListsTheBuiltInTablesAndRefusesChanges) {
  Json docs = ok("byggesak_category_list");
  ASSERT_EQ(docs.size(), 10u);
  EXPECT_EQ(docs[5], (Json{{"id", "drainage_water"}, {"name", "Drainage & Water"}, {"origin", "standard"},
                           {"position", 5}, {"created_at", ""}, {"updated_at", ""}}));
  Json dates = ok("byggesak_date_category_list");
  ASSERT_EQ(dates.size(), 7u);
  EXPECT_EQ(dates[6], (Json{{"id", "review_track"}, {"name", "Review Track"}, {"origin", "builtin"}, {"note", nullptr},
                            {"position", 6}, {"created_at", ""}, {"updated_at", ""}}));
  const Json no_library = app_error("NoProjectOpen", "no project is currently open");
  EXPECT_EQ(err("byggesak_category_create", {{"name", "Soil"}}), no_library);
  EXPECT_EQ(err("byggesak_category_rename", {{"id", "c1"}, {"newName", "Soil"}}), no_library);
  EXPECT_EQ(err("byggesak_category_delete", {{"id", "c1"}}), no_library);
  EXPECT_EQ(err("byggesak_date_category_create", {{"name", "Survey"}, {"note", nullptr}}), no_library);
  EXPECT_EQ(err("byggesak_date_category_set_note", {{"id", "d1"}, {"note", "x"}}), no_library);
  EXPECT_EQ(err("byggesak_date_category_delete", {{"id", "d1"}}), no_library);
  // The checks on the arguments come first, the name's before the built-in's.
  EXPECT_EQ(err("byggesak_category_rename", {{"id", "structural"}, {"newName", "  "}}),
            invalid("category name cannot be empty"));
  // The same key with a usable name now gets as far as the built-in check.
  EXPECT_EQ(err("byggesak_category_rename", {{"id", "structural"}, {"newName", "Bearing"}}),
            invalid("standard categories cannot be renamed"));
  EXPECT_EQ(err("byggesak_category_delete", {{"id", "other"}}), invalid("standard categories cannot be deleted"));
  EXPECT_EQ(err("byggesak_date_category_rename", {{"id", "review_track"}, {"newName", " "}}),
            invalid("date category name cannot be empty"));
  EXPECT_EQ(err("byggesak_date_category_rename", {{"id", "review_track"}, {"newName", "Track"}}),
            invalid("builtin date categories cannot be renamed"));
  // A null note is a legal value, so the refusal comes from the key alone.
  EXPECT_EQ(err("byggesak_date_category_set_note", {{"id", "permit_granted_date"}, {"note", nullptr}}),
            invalid("builtin date categories cannot be edited"));
  EXPECT_EQ(err("byggesak_date_category_delete", {{"id", "review_track"}}),
            invalid("builtin date categories cannot be deleted"));
}

TEST_F(PermitCategoryCommandsTest, CustomRowsComeAfterTheSeededOnes) {
  sign_in();
  clock().set("2025-02-03T04:05:06Z");
  Json doc = ok("byggesak_category_create", {{"name", " Soil survey "}});
  EXPECT_EQ(doc["name"], "Soil survey");
  EXPECT_EQ(doc["origin"], "custom");
  // The ten seeded rows hold positions 0 to 9, so the first custom one gets 10.
  EXPECT_EQ(doc["position"], 10);
  EXPECT_EQ(doc["created_at"], "2025-02-03T04:05:06+00:00");
  EXPECT_EQ(doc["id"].get<std::string>().size(), 36u);
  // Names need not be unique: the same one is accepted again and takes the next position.
  EXPECT_EQ(ok("byggesak_category_create", {{"name", "Soil survey"}})["position"], 11);
  Json docs = ok("byggesak_category_list");
  ASSERT_EQ(docs.size(), 12u);
  // Seeded rows carry a fixed stamp that does not follow the test's clock, which stands in 2025
  // here.
  EXPECT_EQ(docs[0]["created_at"], "2026-07-14T00:00:00Z");
  EXPECT_EQ(docs[10], doc);

  // A note of nothing but spaces is stored as null, whereas a blank name is refused.
  Json date = ok("byggesak_date_category_create", {{"name", "Survey"}, {"note", "   "}});
  EXPECT_EQ(date["position"], 7);
  EXPECT_TRUE(date["note"].is_null());
  ok("byggesak_date_category_delete", {{"id", date["id"]}});
  Json again = ok("byggesak_date_category_create", {{"name", "Survey"}, {"note", " by the county "}});
  // The deleted row at 7 no longer counts. The highest live position is 6 again, so the new row
  // takes 7 and not 8.
  EXPECT_EQ(again["position"], 7);
  EXPECT_EQ(again["note"], "by the county");
  EXPECT_EQ(ok("byggesak_date_category_set_note", {{"id", again["id"]}, {"note", nullptr}})["note"], nullptr);
  EXPECT_EQ(ok("byggesak_date_category_rename", {{"id", again["id"]}, {"newName", " Site survey"}})["name"],
            "Site survey");
  // A deleted category can no longer be edited; its id is reported as not found.
  EXPECT_EQ(err("byggesak_date_category_set_note", {{"id", date["id"]}, {"note", "x"}}),
            invalid("custom date category not found: " + date["id"].get<std::string>()));
  // The capital T keeps this from matching the built-in review_track, so it is looked up as a
  // custom id and not found.
  EXPECT_EQ(err("byggesak_date_category_rename", {{"id", "Review_Track"}, {"newName", "x"}}),
            invalid("custom date category not found: Review_Track"));
  EXPECT_EQ(err("byggesak_category_rename", {{"id", "cat-none"}, {"newName", "x"}}),
            invalid("custom category not found: cat-none"));
  EXPECT_EQ(ok("byggesak_date_category_list").size(), 8u);

  // The name lookup answers for any live row, a standard one too, and not for a deleted one.
  EXPECT_EQ(categories::permit_documents::custom_category_name(states().library, "drainage_water"),
            "Drainage & Water");
  EXPECT_EQ(categories::permit_documents::custom_category_name(states().library, doc["id"].get<std::string>()),
            "Soil survey");
  ok("byggesak_category_delete", {{"id", doc["id"]}});
  try {
    categories::permit_documents::custom_category_name(states().library, doc["id"].get<std::string>());
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: category not found: " + doc["id"].get<std::string>());
  }
}

// Slots hold a copy of the category's name, so a change in the library must be carried over to the
// open project. Live slots follow it, while deleted slots and those of other categories stay as
// they were.
TEST_F(PermitCategoryCommandsTest, RenameAndDeleteFollowUpOnTheOpenProjectsLiveSlots) {
  sign_in();
  const std::string cat = ok("byggesak_category_create", {{"name", "Soil"}})["id"];
  // No project open: the library changes all the same.
  const std::string spare = ok("byggesak_category_create", {{"name", "Spare"}})["id"];
  EXPECT_TRUE(ok("byggesak_category_delete", {{"id", spare}}).is_null());

  open_seeded();
  const std::string c = new_case();
  // One slot to follow the change, one to be deleted first, and one in a standard category as a
  // control.
  const std::string live = new_slot(c, cat), gone = new_slot(c, cat), standard = new_slot(c, "energy");
  ok("byggesak_slot_delete", {{"id", gone}});
  // Taken after the set-up, so that the last check sees just the log rows written by the rename
  // and the delete.
  const auto log_before = last_log_id();
  clock().set("2025-06-01T00:00:00Z");
  EXPECT_EQ(ok("byggesak_category_rename", {{"id", cat}, {"newName", "  Ground  "}})["name"], "Ground");
  // The trimmed name reaches the live slot and its updated_at moves to the new clock time.
  EXPECT_EQ(project("SELECT category_name, updated_at FROM byggesak_slots WHERE id = '" + live + "'"),
            (Rows{{"Ground", "2025-06-01T00:00:00+00:00"}}));
  EXPECT_EQ(project("SELECT category_name FROM byggesak_slots WHERE id = '" + gone + "'"), (Rows{{"Soil"}}));
  EXPECT_TRUE(ok("byggesak_category_delete", {{"id", cat}}).is_null());
  // Deleting the category clears both id and name but keeps the slot. The rows hold strings, so
  // SQL null reads as "NULL".
  EXPECT_EQ(project("SELECT category_id, category_name FROM byggesak_slots WHERE id = '" + live + "'"),
            (Rows{{"NULL", "NULL"}}));
  // The deleted slot still has the old id and the name from before the rename, so neither step
  // touched it.
  EXPECT_EQ(project("SELECT category_id, category_name FROM byggesak_slots WHERE id = '" + gone + "'"),
            (Rows{{cat, "Soil"}}));
  EXPECT_EQ(project("SELECT category_id FROM byggesak_slots WHERE id = '" + standard + "'"), (Rows{{"energy"}}));
  // Follow-up edits to slots add nothing to the project's log.
  EXPECT_TRUE(log_rows(log_before).empty());
}

// Date values live in the project, one row per case and category. Deleting the category in the
// library has to remove its rows from every case, not just one.
TEST_F(PermitCategoryCommandsTest, DeletingADateCategoryDropsItsSettingsRowsInEveryCase) {
  sign_in();
  const std::string keep = ok("byggesak_date_category_create", {{"name", "Keep"}, {"note", nullptr}})["id"];
  const std::string drop = ok("byggesak_date_category_create", {{"name", "Drop"}, {"note", nullptr}})["id"];
  open_seeded();
  const std::string c1 = new_case(), c2 = new_case();
  // The category to be dropped is set in both cases and the other in c1 alone, so a single row
  // should survive.
  for (const auto& [c, id] : {std::pair{c1, drop}, {c2, drop}, {c1, keep}})
    ok("byggesak_case_date_setting_set_value", {{"caseId", c}, {"categoryId", id}, {"dateValue", "2025-01-02"}});
  EXPECT_TRUE(ok("byggesak_date_category_delete", {{"id", drop}}).is_null());
  EXPECT_EQ(project("SELECT case_id, category_id FROM byggesak_case_date_settings"), (Rows{{c1, keep}}));
  // The seven seeded categories plus the one kept.
  EXPECT_EQ(ok("byggesak_date_category_list").size(), 8u);
  // A failing clean-up does not fail the delete: the library's change stands.
  build().sql("CREATE TRIGGER keep_settings BEFORE DELETE ON byggesak_case_date_settings "
              "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  ::testing::internal::CaptureStderr();
  // The trigger aborts the project's clean-up, yet the command still succeeds: the failure goes to
  // stderr, which is captured around this call.
  EXPECT_TRUE(ok("byggesak_date_category_delete", {{"id", keep}}).is_null());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[library] byggesak_date_category_delete: project follow-up failed: "), std::string::npos) << log;
  // The settings row outlives its category, as the trigger blocked its removal.
  EXPECT_EQ(project("SELECT COUNT(*) FROM byggesak_case_date_settings"), (Rows{{"1"}}));
  // Back to the seeded seven: the library's delete was not rolled back when the project's part
  // failed.
  EXPECT_EQ(ok("byggesak_date_category_list").size(), 7u);
}

}  // namespace
}  // namespace mosk::library
