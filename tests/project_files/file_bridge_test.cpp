// The file commands through the JSON-lines bridge of the program itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/harness.h"
#include "support/project_fixture.h"
#include "platform/child_process.h"

namespace mosk::testing {
namespace project_files_file_bridge_test {

namespace fs = std::filesystem;

// Runs the built program as a child process and talks to it in JSON lines, so the file commands
// are tested through its real input and output. A call writes one request, then reads until a line
// that is no event arrives, setting aside the events it passes. The test keeps one bridge
// throughout, so the open project carries over from call to call.
class Bridge {
 public:
  Bridge(const fs::path& exe, const std::string& config)
      : mosk_({exe.string(), "--stdio", "--config-dir", config}) {}

  // One call, answered before the next is sent; events in between are kept.
  Json call(const std::string& cmd, Json args = Json::object()) {
    // Ids count up from 1, and the test compares some replies whole: a call added before those
    // shifts the ids 2 and 3 they expect.
    Json line = {{"id", ++id_}, {"cmd", cmd}, {"args", std::move(args)}};
    mosk_.send(line.dump());
    while (auto text = mosk_.read_line(30000)) {
      Json j = Json::parse(*text);
      if (j.contains("event")) {
        events.push_back(j);
        continue;
      }
      EXPECT_EQ(j["id"], id_);
      return j;
    }
    // Indexing a null reply with "ok" gives null again, which a check for a null result would
    // accept; the failure recorded here still fails the test.
    ADD_FAILURE() << "no answer to " << cmd;
    return nullptr;
  }
  std::vector<Json> events;

 private:
  ChildProcess mosk_;
  int id_ = 0;
};

TEST(FileBridge, CreateCloseOpenSaveAsAndRefuseASecondProject) {
  // Found through the running test binary, so the working folder does not matter.
  auto exe = fs::read_symlink("/proc/self/exe").parent_path() / "mosk";
  if (!fs::exists(exe)) GTEST_SKIP() << "no mosk binary beside the tests";
  TempDir dir;
  Bridge b(exe, dir.file("config"));
  const std::string path = dir.file("kitchen.mosk");

  Json created = b.call("file_new", {{"path", path}, {"name", "Kitchen"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  EXPECT_EQ(created["ok"]["path"], path);
  EXPECT_EQ(created["ok"]["project"]["name"], "Kitchen");
  EXPECT_EQ(created["ok"]["readOnly"], false);

  const std::string other = dir.file("other.mosk");
  EXPECT_EQ(b.call("file_new", {{"path", other}, {"name", "Other"}}),
            (Json{{"id", 2}, {"err", app_error("AlreadyOpen", "a project is already open at " + path)}}));
  EXPECT_FALSE(fs::exists(other));

  EXPECT_EQ(b.call("file_close"), (Json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(b.call("file_current_path")["ok"], nullptr);
  Json opened = b.call("file_open", {{"path", path}});
  EXPECT_EQ(opened["ok"]["project"], created["ok"]["project"]);

  const std::string copy = dir.file("kitchen's copy v2.mosk");
  Json saved = b.call("file_save_as", {{"newPath", copy}});
  EXPECT_EQ(saved["ok"]["path"], copy);
  EXPECT_EQ(b.call("file_current_path")["ok"], copy);

  Json changes = b.call("events_changes_since", {{"since", "2000-01-01T00:00:00+00:00"}});
  EXPECT_EQ(changes["ok"]["watched"].size(), 11u);
  // The start lies long before the project was made, yet making and copying it count as no watched
  // change.
  EXPECT_EQ(changes["ok"]["total_watched"], 0);
  EXPECT_EQ(b.call("file_close")["ok"], nullptr);
  EXPECT_TRUE(b.events.empty());

  // Both files are whole and open again.
  EXPECT_EQ(b.call("file_open", {{"path", path}})["ok"]["project"]["name"], "Kitchen");
  // Without this close the next open would be refused with AlreadyOpen.
  b.call("file_close");
  EXPECT_EQ(b.call("file_open", {{"path", copy}})["ok"]["project"]["name"], "Kitchen");
}

}  // namespace
}  // namespace mosk::testing
