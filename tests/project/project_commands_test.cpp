// The project record and meta commands, and the write path they share with
// every logging command.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "json/record.h"
#include "recent/store.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/project_fixture.h"

namespace mosk::testing {
namespace {

class ProjectCommands : public HarnessTest {};

TEST_F(ProjectCommands, RenameThroughTheBridgeStampsRowLogAndMetaWithTheInjectedTime) {
  const std::string path = open_seeded();
  // A soft-deleted project row stored first must not be the one renamed.
  for (const char* step : {"CREATE TEMP TABLE keep AS SELECT * FROM project", "DELETE FROM project",
                           "INSERT INTO project (id, name, created_at, updated_at, deleted_at) "
                           "VALUES ('old', 'Gone', 't', 't', 't')",
                           "INSERT INTO project SELECT * FROM keep", "DROP TABLE keep"})
    build().sql(step);
  recent::record_recent_project(config_dir(), path, "Seeded", std::nullopt);
  const std::string id = ok("project_get")["id"];
  clock().set("2025-03-04T05:06:07.5Z");
  const std::string kNow = "2025-03-04T05:06:07.500+00:00";

  auto out = bridge({R"({"id":7,"cmd":"project_rename","args":{"newName":"Say \"hi\" \\ there"}})"});
  ASSERT_EQ(out.size(), 1u);
  Json answer = json::parse(out[0]);
  EXPECT_EQ(answer["id"], 7);
  EXPECT_EQ(answer["ok"]["name"], "Say \"hi\" \\ there");
  EXPECT_EQ(answer["ok"]["updated_at"], kNow);
  EXPECT_EQ(answer["ok"]["id"], id);

  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{kNow, "project", id, "update", "name", "\"Seeded\"",
                                              R"("Say \"hi\" \\ there")", "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);
  EXPECT_EQ(recent::list_entries(config_dir()).at(0).project_name, "Say \"hi\" \\ there");
  EXPECT_EQ(ok("project_get")["name"], "Say \"hi\" \\ there");
  EXPECT_TRUE(events().empty());

  // The same name again is still a logged change.
  clock().advance_ms(1000);
  ok("project_rename", {{"newName", "Say \"hi\" \\ there"}});
  EXPECT_EQ(log_rows().size(), 2u);
  EXPECT_EQ(meta("updated_at"), "2025-03-04T05:06:08.500+00:00");
}

TEST_F(ProjectCommands, BlankNameIsRefusedBeforeTheProjectIsLookedAt) {
  for (const char* blank : {"", "  ", "\t\u00a0\u3000"})
    EXPECT_EQ(err("project_rename", {{"newName", blank}}), app_error("Invalid", "invalid input: project name cannot be empty"));
  open_seeded();
  EXPECT_EQ(ok("project_rename", {{"newName", "  padded  "}})["name"], "  padded  ");
}

TEST_F(ProjectCommands, FailedRenameLeavesNameLogAndStampAsTheyWere) {
  open_seeded();
  build().sql("CREATE TRIGGER no_log BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'log refused'); END");
  const auto stamp = meta("updated_at");
  EXPECT_EQ(err("project_rename", {{"newName", "New"}}), app_error("Sqlite", "sqlite error: log refused"));
  EXPECT_EQ(ok("project_get")["name"], "Seeded");
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_TRUE(log_rows().empty());
  // The lock and the connection are free again: a read and a write work.
  build().sql("DROP TRIGGER no_log");
  EXPECT_EQ(ok("project_rename", {{"newName", "New"}})["name"], "New");
}

TEST_F(ProjectCommands, ReadsAnswerTheRecordAndTheFileFacts) {
  for (const char* name : {"project_get", "project_rename", "meta_get"})
    EXPECT_EQ(call(name, {{"newName", "x"}}).value, app_error("NoProjectOpen", "no project is currently open")) << name;
  open_seeded();
  Json project = ok("project_get");
  std::vector<std::string> keys;
  for (auto& [k, v] : project.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "client_name", "currency", "language",
                                            "cover_image_id", "created_at", "updated_at", "updated_by",
                                            "vat_rate_pct", "markup_pct", "contingency_pct"}));
  EXPECT_EQ(project["name"], "Seeded");

  build().sql("INSERT INTO meta (key, value) VALUES ('unrelated', 'x')");
  Json meta_reply = ok("meta_get");
  keys.clear();
  for (auto& [k, v] : meta_reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "file_id", "app_version_created",
                                            "app_version_modified", "created_at", "updated_at"}));
  EXPECT_EQ(meta_reply["schema_version"], 84);
  EXPECT_EQ(meta_reply["updated_at"], *meta("updated_at"));
}

// While it lives, the first commit on the open project leaves the slot
// naming the file at `other`: from then on the command finds that file open,
// as it would after a window's file_close and file_open of another file ran
// between its write and the rest of its work. The connection stays the one
// the command wrote on.
class OpenedInstead {
 public:
  OpenedInstead(state::AppState& app, std::string other) : app_(app), other_(std::move(other)) {
    state::with_project(app_, [&](state::OpenProject& p) {
      path_ = p.path;
      raw_ = p.db.raw();
    });
    sqlite3_commit_hook(raw_, &OpenedInstead::on_commit, this);
  }
  ~OpenedInstead() {
    sqlite3_commit_hook(raw_, nullptr, nullptr);
    state::with_project(app_, [&](state::OpenProject& p) { p.path = path_; });
  }
  OpenedInstead(const OpenedInstead&) = delete;
  OpenedInstead& operator=(const OpenedInstead&) = delete;

 private:
  // Runs inside the command's commit, which holds the project lock.
  static int on_commit(void* self) {
    auto& s = *static_cast<OpenedInstead*>(self);
    s.app_.value->path = s.other_;
    return 0;
  }
  state::AppState& app_;
  std::string other_, path_;
  sqlite3* raw_ = nullptr;
};

// A rename and a change of hidden tools show in the recent entry of the file
// they changed, and the event names that file, also when another file is
// open by the time the list is written.
TEST_F(ProjectCommands, TheRecentEntryChangedIsTheChangedFilesWhicheverIsOpenAfterwards) {
  const std::string path = open_seeded();
  const std::string other = file("other.mosk");
  recent::record_recent_project(config_dir(), other, "Other", std::nullopt);
  recent::record_recent_project(config_dir(), path, "Seeded", std::nullopt);
  const std::pair<const char*, Json> calls[] = {
      {"project_rename", {{"newName", "Renamed"}}},
      {"project_hidden_tools_set", {{"ids", Json::array({"board"})}}},
  };
  for (const auto& [name, args] : calls) {
    OpenedInstead switched(states().app, other);
    ok(name, args);
  }
  const auto entries = recent::list_entries(config_dir());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, path);
  EXPECT_EQ(entries[0].project_name, "Renamed");
  EXPECT_EQ(entries[0].hidden_tools, std::vector<std::string>{"board"});
  EXPECT_EQ(entries[1].project_name, "Other");
  EXPECT_TRUE(entries[1].hidden_tools.empty());
  EXPECT_EQ(events(), (std::vector<Emitted>{{"project:hidden-tools-changed", Json(path)}}));
}

}  // namespace
}  // namespace mosk::testing
