// Start-up of the program as a process: what its environment and an earlier
// run left behind must not stop it, and what it creates is the user's alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "app/mosk_process.h"
#include "app/run.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace mosk::app {
namespace app_startup_test {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Calls on standard input, then end of input; the answers as they came.
std::vector<std::string> answers_of(testing::ChildProcess& mosk, const std::vector<std::string>& calls) {
  for (const auto& c : calls) mosk.send(c);
  mosk.close_input();
  std::vector<std::string> answers;
  // The program ends once its input is closed and its calls answered; a
  // sanitizer build may take many seconds over a call that builds a project.
  for (auto& line : mosk.read_all(60000))
    if (line.find("\"id\"") != std::string::npos) answers.push_back(line);
  return answers;
}

#define REQUIRE_MOSK() \
  if (!fs::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests"

// Without a display the program serves the loopback HTTP bridge, as
// `make run` promises on a machine without one.
TEST(StartupProcess, WithoutADisplayTheProgramServesHttp) {
  REQUIRE_MOSK();
  TempDir dir("no-display");
  auto mosk = testing::start_mosk({"--config-dir", (dir.path() / "config").string()}, dir.path(),
                                  dir.path() / "mosk.log", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  auto banner = mosk.read_line();
  ASSERT_TRUE(banner) << testing::read_text_file(dir.path() / "mosk.log");
  EXPECT_TRUE(std::regex_match(*banner, std::regex(R"(Mosk is serving on http://127\.0\.0\.1:\d+/ with token [0-9a-f]{64})")))
      << *banner;
}

// A TMPDIR naming a folder that does not exist ended the program at once
// (an uncaught error, exit 134); now only what needs the folder fails.
TEST(StartupProcess, AMissingTemporaryFolderStopsNothingElse) {
  REQUIRE_MOSK();
  TempDir dir("tmpdir");
  const std::string missing = (dir.path() / "no such folder").string();
  auto mosk = testing::start_mosk({"--stdio", "--config-dir", (dir.path() / "config").string()}, dir.path(),
                                  dir.path() / "mosk.log", {{"TMPDIR", missing}});
  auto answers = answers_of(mosk, {R"({"id":1,"cmd":"file_current_path"})",
                                   R"({"id":2,"cmd":"drag_out_prepare","args":{"payloadJson":"{}"}})"});
  EXPECT_EQ(mosk.wait(), 0) << testing::read_text_file(dir.path() / "mosk.log");
  ASSERT_EQ(answers.size(), 2u);
  // Commands run side by side, so the answers may come in either order.
  if (answers[0].rfind(R"({"id":2,)", 0) == 0) std::swap(answers[0], answers[1]);
  EXPECT_EQ(answers[0], R"({"id":1,"ok":null})");
  EXPECT_EQ(answers[1].rfind(R"({"id":2,)", 0), 0u) << answers[1];  // what needs the folder answers for itself
}

// Writers go through "<name>.tmp-<pid>-<n>" and a rename; a kill in between
// left the temporary file for good. Start-up removes those of writers that
// no longer run, and nothing else.
TEST(StartupProcess, StaleTemporaryFilesOfEarlierRunsAreRemoved) {
  REQUIRE_MOSK();
  TempDir dir("stale");
  const fs::path config = dir.path() / "config";
  fs::create_directories(config);
  const std::string alive = std::to_string(::getpid());  // this test: still running
  const std::string gone = "2147483646";                 // above any process id
  for (const auto& name : {"settings.json.tmp-" + gone + "-0", "recent.json.tmp-" + gone + "-17",
                           "lang.txt.tmp-" + gone + "-3", std::string("settings.fresh-start.tmp"),
                           "settings.json.tmp-" + alive + "-0", std::string("notes.tmp-x-1"),
                           std::string("settings.json.tmp-12-"), std::string("mine.txt")})
    write_file_bytes(config / name, "x");
  fs::create_directory(config / ("folder.tmp-" + gone + "-1"));

  auto mosk = testing::start_mosk({"--stdio", "--config-dir", config.string()}, dir.path(), dir.path() / "mosk.log");
  answers_of(mosk, {R"({"id":1,"cmd":"file_current_path"})"});
  EXPECT_EQ(mosk.wait(), 0);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(config)) left.insert(e.path().filename().string());
  left.erase("instance.lock");  // the single instance's
  std::erase_if(left, [](const std::string& name) { return name.ends_with(".sock"); });
  left.erase("overhead_tasks.db");  // the store opened at start-up
  left.erase("library");            // the library's local inbox, likewise
  left.erase("pdf_text_cache.db");  // and the two search stores
  left.erase("global_search.db");
  EXPECT_EQ(left, (std::set<std::string>{"settings.json.tmp-" + alive + "-0", "notes.tmp-x-1",
                                         "settings.json.tmp-12-", "mine.txt", "folder.tmp-" + gone + "-1"}));
  EXPECT_NE(testing::read_text_file(dir.path() / "mosk.log")
                .find("[startup] removed 4 temporary file(s) left by an earlier run"),
            std::string::npos);
}

// A save-as or a new file killed part-way left its staged copy (and the
// copy's journal) beside the project for good, and so did a safety copy
// killed before its rename. Start-up removes those of writers that no
// longer run in the folders of the recent projects, and nothing else there.
TEST(StartupProcess, StagedCopiesBesideTheRecentProjectsAreRemoved) {
  REQUIRE_MOSK();
  TempDir dir("staged");
  const fs::path config = dir.path() / "config", work = dir.path() / "work", other = dir.path() / "other";
  for (const auto& d : {config, work, other}) fs::create_directories(d);
  write_file_bytes(config / "recent.json",
                   R"({"entries": [{"path": ")" + (work / "house.mosk").string() +
                       R"(", "project_name": "House", "opened_at": "2025-01-01T00:00:00+00:00"}]})");
  const std::string gone = "2147483646", alive = std::to_string(::getpid());
  const std::vector<std::string> stale = {"copy.mosk.tmp-" + gone + "-0", "copy.mosk.tmp-" + gone + "-0-journal",
                                          "house.mosk.tmp-" + gone + "-4", "house.mosk.bak-v60.tmp-" + gone + "-2"};
  const std::vector<std::string> kept = {"house.mosk", "copy.mosk.tmp-" + alive + "-0", "notes.txt.tmp-" + gone + "-0",
                                         "house.mosk.bak-v12", "house.mosk.bak-v3.tmp-" + alive + "-7"};
  for (const auto& name : stale) write_file_bytes(work / name, "x");
  for (const auto& name : kept) write_file_bytes(work / name, "x");
  write_file_bytes(other / ("copy.mosk.tmp-" + gone + "-0"), "x");  // no recent project there

  auto mosk = testing::start_mosk({"--stdio", "--config-dir", config.string()}, dir.path(), dir.path() / "mosk.log");
  answers_of(mosk, {R"({"id":1,"cmd":"file_current_path"})"});
  EXPECT_EQ(mosk.wait(), 0);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>(kept.begin(), kept.end()));
  EXPECT_TRUE(fs::exists(other / ("copy.mosk.tmp-" + gone + "-0")));
  EXPECT_NE(testing::read_text_file(dir.path() / "mosk.log")
                .find("[startup] removed 4 staged project file(s) left by an earlier run"),
            std::string::npos);
}

// The copies of permit files handed to the desktop's viewer stay in the
// temporary folder however old: the viewer may still have one open.
TEST(StartupProcess, PermitFileCopiesInTheTemporaryFolderAreLeftAlone) {
  REQUIRE_MOSK();
  TempDir dir("permit-copies");
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  const fs::path old_copy = tmp / "mosk_byggesak_0123_plan.pdf";
  write_file_bytes(old_copy, "x");
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 72 * 3600;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, old_copy.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  auto mosk = testing::start_mosk({"--stdio", "--config-dir", (dir.path() / "config").string()}, dir.path(),
                                  dir.path() / "mosk.log", {{"TMPDIR", tmp.string()}});
  answers_of(mosk, {R"({"id":1,"cmd":"file_current_path"})"});
  EXPECT_EQ(mosk.wait(), 0);
  EXPECT_TRUE(fs::exists(old_copy)) << testing::read_text_file(dir.path() / "mosk.log");
}

// The configuration folder holds the recent projects and, in the fresh-start
// backup, the interface's stored state: it and its files are the user's alone.
TEST(StartupProcess, TheConfigurationFolderAndItsFilesAreTheUsersAlone) {
  REQUIRE_MOSK();
  TempDir dir("private");
  const fs::path config = dir.path() / "made" / "config";
  const std::string project = (dir.path() / "p.mosk").string();
  ::umask(022);
  const fs::path runtime = dir.path() / "run";  // the single-instance socket goes there, not into the folder
  fs::create_directories(runtime);
  auto mosk = testing::start_mosk({"--stdio", "--config-dir", config.string()}, dir.path(), dir.path() / "mosk.log",
                                  {{"XDG_RUNTIME_DIR", runtime.string()}});
  auto answers = answers_of(
      mosk, {R"({"id":1,"cmd":"settings_set","args":{"key":"theme","value":"\"dark\""}})",
             R"({"id":2,"cmd":"set_language","args":{"lang":"nb"}})",
             R"({"id":3,"cmd":"file_new","args":{"path":")" + project + R"(","name":"P","language":null}})",
             R"({"id":4,"cmd":"file_close"})",
             R"({"id":5,"cmd":"fresh_start_begin","args":{"localStorage":{"k":"v"}}})"});
  EXPECT_EQ(mosk.wait(), 0);
  ASSERT_EQ(answers.size(), 5u) << testing::read_text_file(dir.path() / "mosk.log");
  for (const auto& a : answers) EXPECT_NE(a.find("\"ok\""), std::string::npos) << a;
  EXPECT_EQ(mode_of(dir.path() / "made"), 0700u);
  EXPECT_EQ(mode_of(config), 0700u);
  for (const char* name : {"settings.json", "lang.txt", "recent.json", "fresh-start-backup.json"})
    EXPECT_EQ(mode_of(config / name), 0600u) << name;
  EXPECT_EQ(mode_of(project), 0644u);  // the user's own documents keep the usual mode
}

// The application context is built on a thread with an 8 MiB stack; when
// that thread cannot be made the program said nothing and went on on the
// main thread's smaller stack.
TEST(StartupProcess, AContextThreadThatCannotBeMadeEndsTheProgramWith101) {
  TempDir dir("context");
  const fs::path log = dir.path() / "stderr.log";
  const std::string config = (dir.path() / "config").string();
  testing::ChildProcess child([&]() -> int {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    std::string a0 = "mosk", a1 = "--stdio", a2 = "--config-dir", a3 = config;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    return run(4, argv, [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
  });
  child.close_input();
  EXPECT_EQ(child.wait(), 101);
  EXPECT_EQ(testing::read_text_file(log), "[startup] unable to create thread with 8MiB stack\n");
}

}  // namespace
}  // namespace mosk::app
