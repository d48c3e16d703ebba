// A project's facts: the project home, the recent list's facts of the open
// project, and the counts of the project-summary widget.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "facts/facts.h"
#include "recent/store.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

class ProjectFacts : public HarnessTest {
 protected:
  void SetUp() override { path_ = open_seeded(); }
  void script(const std::string& sql) {
    state::with_conn(states().app, [&](db::Connection& c) { c.exec(sql); });
  }
  // `n` live tasks of a live list, due on `due`.
  void due_tasks(int n, const std::string& due) {
    script("INSERT OR IGNORE INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'L', 't', 't')");
    for (int i = 0; i < n; ++i)
      build().sql("INSERT INTO tasks (id, list_id, title, position, created_at, updated_at, due_date) "
                  "VALUES (?1, 'l', ?1, ?2, 't', 't', ?3)",
                  "task" + std::to_string(i), double(i), due);
  }
  std::string path_;
};

TEST_F(ProjectFacts, EmptyProjectHomeHasEveryKeyWithZeroCounts) {
  clock().set("2025-04-05T06:07:08Z");
  EXPECT_EQ(json::write_json(ok("project_home_snapshot")),
            R"({"generated_at":"2025-04-05T06:07:08+00:00","open_task_count":0,"byggesak_rollup":null,)"
            R"("specified_value":{"priced_count":0,"total_count":0,"totals":[]},)"
            R"("project_facts":{"product_count":0,"room_count":0,"scheme_count":1,"schedule_item_count":0,)"
            R"("current_version":{"name":"V1","earlier_count":0},"correspondence":null},)"
            R"("due_or_urgent_tasks":[],"task_done_count":0,"task_total_count":0,)"
            R"("status_counts":{"draft":0,"in_review":0,"chosen":0,"on_hold":0},"project_budget":null})");
}

TEST_F(ProjectFacts, OnlyVisibleProductsAndLiveTasksCount) {
  auto b = build();
  const std::string mapped = b.scheme("Mapped", "Bath");
  const std::string unmapped = b.scheme("Unmapped", "Hall");
  build().sql(
      "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
      "VALUES ('pr', (SELECT value FROM meta WHERE key = 'active_presentation_id'), 'Kitchen', ?1, 't', 't')",
      mapped);
  const std::string tap = b.product("Tap", "Bath", mapped);      // visible through a mapping of another room
  const std::string tile = b.product("Tile", "Bath", mapped);
  b.product("Rug", "Hall", unmapped);                             // in no mapped scheme: invisible
  b.product("Lamp");                                              // no room: always visible
  const std::string blank_room = b.product("Mat", "", mapped);    // visible, but no room counted
  build().sql("UPDATE products SET status = 'chosen' WHERE id = ?1", tap);
  build().sql("UPDATE products SET status = 'archived' WHERE id = ?1", tile);
  build().sql("UPDATE products SET status = 'Draft' WHERE id = ?1", blank_room);  // counted in none
  build().sql("UPDATE products SET status = 'on_hold' WHERE name = 'Rug'");

  due_tasks(2, "2099-01-01");
  script("UPDATE tasks SET done = 1 WHERE id = 'task0';"
         "INSERT INTO task_lists (id, name, created_at, updated_at, deleted_at) VALUES ('gone', 'G', 't', 't', 't');"
         "INSERT INTO tasks (id, list_id, title, created_at, updated_at) VALUES ('lost', 'gone', 'x', 't', 't')");

  Json home = ok("project_home_snapshot");
  EXPECT_EQ(home["project_facts"]["product_count"], 4);
  EXPECT_EQ(home["project_facts"]["room_count"], 1);
  EXPECT_EQ(home["project_facts"]["scheme_count"], 3);
  EXPECT_EQ(home["status_counts"], (Json{{"draft", 1}, {"in_review", 0}, {"chosen", 1}, {"on_hold", 0}}));
  EXPECT_EQ(home["open_task_count"], 1);
  EXPECT_EQ(home["task_total_count"], 2);
  EXPECT_EQ(home["task_done_count"], 1);

  state::with_conn(states().app, [](db::Connection& c) {
    auto counts = project_facts::summary_counts(c);
    EXPECT_EQ(counts.project_name, "Seeded");
    EXPECT_EQ(counts.product_count, 4);
    EXPECT_EQ(counts.room_count, 1);
  });
}

TEST_F(ProjectFacts, VersionCorrespondenceAndBudgetFacts) {
  script("INSERT INTO versions (id, name, ordinal, created_at, updated_at) VALUES ('v0', 'V0', 0, 't', 't');"
         "INSERT INTO versions (id, name, ordinal, created_at, updated_at, deleted_at) VALUES ('vx', 'X', -1, 't', 't', 't')");
  Json facts = ok("project_home_snapshot")["project_facts"];
  EXPECT_EQ(facts["current_version"], (Json{{"name", "V1"}, {"earlier_count", 1}}));
  script("UPDATE meta SET value = 'vx' WHERE key = 'active_version_id'");
  EXPECT_EQ(ok("project_home_snapshot")["project_facts"]["current_version"], nullptr);

  // A case but no correspondence: the object is there, its entry is not.
  script("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('c', 'C', 't', 't')");
  Json home = ok("project_home_snapshot");
  EXPECT_EQ(home["project_facts"]["correspondence"], (Json{{"latest", nullptr}}));
  EXPECT_NE(home["byggesak_rollup"], nullptr);
  script("INSERT INTO byggesak_correspondence (id, case_id, direction, correspondence_date, created_at, updated_at) "
         "VALUES ('k1', 'c', 'in', '2025-02-01', 't', 't'), ('k2', 'c', 'out', '2025-03-01', 't', 't');"
         "INSERT INTO byggesak_correspondence (id, case_id, direction, correspondence_date, created_at, updated_at, "
         "deleted_at) VALUES ('k3', 'c', 'in', '2025-04-01', 't', 't', 't')");
  EXPECT_EQ(ok("project_home_snapshot")["project_facts"]["correspondence"],
            (Json{{"latest", {{"correspondence_date", "2025-03-01"}, {"direction", "out"}}}}));

  ok("budget_targets_set", {{"targets", Json::array({Json{{"axis", "room"}, {"key", "Bath"}, {"amount", 5}, {"currency", "NOK"}},
                                                     Json{{"axis", "project"}, {"amount", 100}, {"currency", "NOK"}}})}});
  EXPECT_EQ(ok("project_home_snapshot")["project_budget"],
            (Json{{"axis", "project"}, {"key", nullptr}, {"amount", 100.0}, {"currency", "NOK"}}));
  script("UPDATE meta SET value = 'nope' WHERE key = 'budget_targets'");
  EXPECT_EQ(err("project_home_snapshot")["tag"], "Json");
}

TEST_F(ProjectFacts, RecentEntryKeepsFiveDueTasksAndTheSettingsOfTheFile) {
  clock().set("2025-06-10T23:30:00Z");  // still the 10th in UTC, whatever the local clock says
  due_tasks(7, "2025-06-10");
  recent::record_recent_project(config_dir(), path_, "Seeded", std::nullopt);
  ok("project_hidden_tools_set", {{"ids", Json::array({"board"})}});
  EXPECT_EQ(ok("project_home_snapshot")["due_or_urgent_tasks"].size(), 7u);

  ok("file_close");
  auto entry = recent::list_entries(config_dir()).at(0);
  EXPECT_EQ(entry.captured_at, "2025-06-10T23:30:00+00:00");
  EXPECT_EQ(entry.open_task_count, 7);
  ASSERT_TRUE(entry.due_or_urgent_tasks);
  EXPECT_EQ(entry.due_or_urgent_tasks->size(), 5u);
  EXPECT_EQ(entry.hidden_tools, (std::vector<std::string>{"board"}));
  EXPECT_FALSE(entry.is_example);
  EXPECT_EQ(entry.byggesak_rollup, std::nullopt);
  ASSERT_TRUE(entry.project_facts);
  EXPECT_EQ(entry.project_facts->correspondence, std::nullopt);
}

TEST_F(ProjectFacts, RefreshWritesNothingForAnUnlistedPathOrAnUnreadableProject) {
  const auto recent_path = recent::recent_json_path(config_dir());
  recent::record_recent_project(config_dir(), "/elsewhere.mosk", "Other", std::nullopt);
  const std::string before = read_file_bytes(recent_path);
  state::with_conn(states().app, [&](db::Connection& c) {
    project_facts::refresh_entry_facts(recent_path, c, path_, clock().now());
  });
  EXPECT_EQ(read_file_bytes(recent_path), before);

  recent::record_recent_project(config_dir(), path_, "Seeded", std::nullopt);
  const std::string listed = read_file_bytes(recent_path);
  build().sql("UPDATE project SET deleted_at = 't'");
  state::with_conn(states().app, [&](db::Connection& c) {
    EXPECT_THROW(project_facts::refresh_entry_facts(recent_path, c, path_, clock().now()), db::NoRowsError);
  });
  EXPECT_EQ(read_file_bytes(recent_path), listed);
}

// The facts written into an entry are those of that entry's file: when a
// window has put another file in the project's place by the time the facts
// are read (the file commands of the windows are not serialised), the entry
// of the file named gets none.
TEST_F(ProjectFacts, FactsGoOnlyIntoTheEntryOfTheFileThatIsOpen) {
  due_tasks(2, "2025-06-20");
  const std::string other = file("other.mosk");
  recent::record_recent_project(config_dir(), other, "Other", std::nullopt);
  project_facts::refresh_recent_entry(states().app, shell(), other, clock().now());
  EXPECT_EQ(recent::list_entries(config_dir()).at(0).captured_at, std::nullopt);

  project_facts::record_opened(states().app, shell(), other, "Other", std::nullopt, clock().now());
  auto entry = recent::list_entries(config_dir()).at(0);
  EXPECT_EQ(entry.path, other);
  EXPECT_EQ(entry.captured_at, std::nullopt);
  EXPECT_EQ(entry.open_task_count, std::nullopt);

  project_facts::record_opened(states().app, shell(), path_, "Seeded", std::nullopt, clock().now());
  EXPECT_EQ(recent::list_entries(config_dir()).at(0).open_task_count, 2);
}

// The entry's facts are read again after any change to the project and on a
// new day; an unchanged project on the same day gives the same facts with a
// new capture time.
TEST_F(ProjectFacts, RecentEntryFollowsEveryChangeAndTheDay) {
  const auto recent_path = recent::recent_json_path(config_dir());
  recent::record_recent_project(config_dir(), path_, "Seeded", std::nullopt);
  const auto refresh = [&] {
    state::with_conn(states().app, [&](db::Connection& c) {
      project_facts::refresh_entry_facts(recent_path, c, path_, clock().now());
    });
    return recent::list_entries(config_dir()).at(0);
  };
  clock().set("2025-06-10T08:00:00Z");
  EXPECT_EQ(refresh().open_task_count, 0);
  due_tasks(3, "2025-06-20");
  auto entry = refresh();
  EXPECT_EQ(entry.open_task_count, 3);
  ASSERT_TRUE(entry.due_or_urgent_tasks);
  EXPECT_EQ(entry.due_or_urgent_tasks->size(), 0u);
  clock().set("2025-06-10T09:00:00Z");
  entry = refresh();
  EXPECT_EQ(entry.captured_at, "2025-06-10T09:00:00+00:00");
  EXPECT_EQ(entry.open_task_count, 3);
  build().sql("UPDATE tasks SET done = 1 WHERE id = 'task0'");
  EXPECT_EQ(refresh().open_task_count, 2);
  clock().set("2025-06-19T09:00:00Z");
  entry = refresh();
  ASSERT_TRUE(entry.due_or_urgent_tasks);
  EXPECT_EQ(entry.due_or_urgent_tasks->size(), 2u);
}

// The facts a close keeps for the next refresh belong to that opening of
// the file: a file written by another connection while it was closed and
// then opened again is read afresh, though its identity and change stamp in
// `meta` are the same and the new connection may get the old one's address.
TEST_F(ProjectFacts, ReopenedFileEditedBehindItsBackGetsFreshFacts) {
  ok("file_close");
  for (int round = 1; round <= 3; ++round) {
    ok("file_open", {{"path", path_}});
    ok("file_close");
    {
      db::Connection other = db::Connection::open(path_);
      other.exec("INSERT OR IGNORE INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'L', 't', 't')");
      other.execute("INSERT INTO tasks (id, list_id, title, position, created_at, updated_at) "
                    "VALUES (?1, 'l', 'Behind', 0, 't', 't')",
                    "behind" + std::to_string(round));
    }
    ok("file_open", {{"path", path_}});
    EXPECT_EQ(recent::list_entries(config_dir()).at(0).open_task_count, round) << "round " << round;
    ok("file_close");
  }
}

}  // namespace
}  // namespace mosk::testing
