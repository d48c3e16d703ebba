#include "app/launch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/mosk_process.h"
#include "app/recording_shell.h"
#include "app/run.h"
#include "app/setup.h"

namespace mosk::app {
namespace {

using testing::RecordingShell;
using testing::TempDir;

// Makes a regular file with one byte of content. The parent folder has to exist already, because a
// failed open goes unreported here.
void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

// The answer comes from the text alone, as none of these paths has to exist. Case is ignored and a
// trailing slash is allowed. A name that is nothing but ".mosk" has no stem and is refused, while
// "..mosk" has the stem "." and passes.
TEST(ProjectFile, CandidateTable) {
  const std::pair<const char*, bool> cases[] = {
      {"a.mosk", true},      {"dir/A.MOSK", true}, {"/x/y.MoSk", true}, {"a.mosk/", true},
      {".mosk", false},      {"a.mosks", false},   {"a.mos", false},    {"amosk", false},
      {"a.mosk.bak", false}, {"..mosk", true},     {"a.", false},       {"", false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_project_file_candidate(path), want) << path;
}

TEST(ProjectFile, FirstExistingArgumentAfterTheProgramPath) {
  TempDir dir("find-arg");
  auto a = (dir.path() / "a.mosk").string(), b = (dir.path() / "b.MOSK").string();
  auto folder = (dir.path() / "folder.mosk").string();
  touch(a);
  touch(b);
  std::filesystem::create_directory(folder);
  auto missing = (dir.path() / "missing.mosk").string();
  // The first element is the program path and is skipped even though a.mosk exists. The next is
  // missing on disk, so b, the first existing candidate, wins over the later a.
  EXPECT_EQ(find_project_file_arg(std::vector<std::string>{a, missing, b, a}), b);
  EXPECT_EQ(find_project_file_arg(std::vector<std::string>{"mosk", folder}), folder);  // a folder counts
  EXPECT_EQ(find_project_file_arg(std::vector<std::string>{a}), std::nullopt);         // the program path
  // A relative argument is resolved against the folder passed in, and the joined path is what
  // comes back.
  EXPECT_EQ(find_project_file_arg(std::vector<std::string>{"mosk", "a.mosk"}, dir.path()), a);
}

TEST(DropOpen, OneRegularProjectFileOnly) {
  TempDir dir("drop");
  auto a = (dir.path() / "a.mosk").string(), b = (dir.path() / "b.mosk").string();
  auto folder = (dir.path() / "f.mosk").string();
  auto other = (dir.path() / "photo.png").string();
  touch(a);
  touch(b);
  touch(other);
  std::filesystem::create_directory(folder);
  using V = std::vector<std::string>;
  // Files of other kinds are passed over and do not spoil the drop. Two project files give no
  // answer, as neither is preferred, and a folder is refused here although find_project_file_arg
  // accepts one.
  EXPECT_EQ(drop_open::single_project_file(V{other, a}), a);
  EXPECT_EQ(drop_open::single_project_file(V{a, b}), std::nullopt);
  EXPECT_EQ(drop_open::single_project_file(V{folder}), std::nullopt);
  EXPECT_EQ(drop_open::single_project_file(V{other}), std::nullopt);

  RecordingShell shell;
  // The paths count only with a message that carries the moskDropOpen mark, so the first call
  // emits nothing although a.mosk is a valid file.
  drop_open::handle_message(shell, R"({"kind":"other"})", V{a});
  EXPECT_TRUE(shell.events.empty());
  drop_open::handle_message(shell, R"({"moskDropOpen":true})", V{a});
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0], (std::pair<std::string, Json>{"file:open-path", a}));
}

TEST(SecondLaunch, DeepLinksThenTheFirstFileThenFocus) {
  TempDir dir("second");
  auto a = (dir.path() / "a.mosk").string(), b = (dir.path() / "b.mosk").string();
  touch(a);
  touch(b);
  state::AppStates states;
  RecordingShell shell;
  std::vector<std::string> args{"/usr/bin/mosk", "MOSK://not-a-link", b, "mosk://", "mosk://auth/cb?code=1#x", a,
                                (dir.path() / "gone.mosk").string()};
  handle_second_launch(states, shell, args, dir.path());
  // The order is fixed: addresses in argument order, then the file, then the focus, although b
  // stands before both addresses in the arguments.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"emit deep-link://received", "emit deep-link://received",
                                                   "emit file:open-path", "focus main"}));
  EXPECT_EQ(shell.events[0].second, "mosk://");
  EXPECT_EQ(shell.events[1].second, "mosk://auth/cb?code=1#x");
  EXPECT_EQ(shell.events[2].second, b);
  // What was emitted is also queued, so a frontend can still fetch it by asking. Taking a queue
  // empties it, which the two checks after these rely on.
  EXPECT_EQ(take_pending_deep_links(states), (std::vector<std::string>{"mosk://", "mosk://auth/cb?code=1#x"}));
  EXPECT_EQ(take_pending_file_opens(states), std::vector<std::string>{b});
  EXPECT_TRUE(take_pending_deep_links(states).empty());
  EXPECT_TRUE(take_pending_file_opens(states).empty());
}

TEST(SecondLaunch, MissingFileForwardsNothing) {
  state::AppStates states;
  RecordingShell shell;
  handle_second_launch(states, shell, std::vector<std::string>{"mosk", "/nowhere/x.mosk"}, "/");
  // The main window is focused even when there is nothing to open.
  EXPECT_EQ(shell.calls, std::vector<std::string>{"focus main"});
  EXPECT_TRUE(take_pending_file_opens(states).empty());
}

TEST(DeepLinkFacility, ArrayOfAddressesOnly) {
  state::AppStates states;
  RecordingShell shell;
  handle_deep_link_open(states, shell, "not json");
  handle_deep_link_open(states, shell, R"("mosk://a")");
  handle_deep_link_open(states, shell, R"(["mosk://a", 5])");
  EXPECT_TRUE(shell.events.empty());
  handle_deep_link_open(states, shell, R"(["mosk://a?x=1", "mosk://b"])");
  ASSERT_EQ(shell.events.size(), 2u);
  EXPECT_EQ(take_pending_deep_links(states), (std::vector<std::string>{"mosk://a?x=1", "mosk://b"}));
}

TEST(DeepLink, ShortenedForLogs) {
  EXPECT_EQ(shorten_deep_link("mosk://auth/callback?code=1"), "mosk://auth/callback");
  EXPECT_EQ(shorten_deep_link("mosk://x#frag?q"), "mosk://x");
  EXPECT_EQ(shorten_deep_link("mosk://plain"), "mosk://plain");
}

// --- two processes ----------------------------------------------------------

TEST(SecondLaunchProcess, HandsItsArgumentsToTheRunningInstance) {
  if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  TempDir dir("two-instances");
  auto config = dir.path() / "config";
  auto work = dir.path() / "work";
  std::filesystem::create_directories(work);
  touch(work / "x.MOSK");
  auto first_log = dir.path() / "first.log", second_log = dir.path() / "second.log";

  auto first = testing::start_mosk({"--stdio", "--config-dir", config.string()}, work, first_log);
  // The answer to this command shows that the first instance holds the folder. Without waiting for
  // it, one of the later starts could claim the folder first and the roles would be swapped.
  first.send(R"({"id":1,"cmd":"pending_file_opens"})");
  ASSERT_EQ(first.read_line(), R"({"id":1,"ok":[]})");  // set up and serving

  // A bridge never hands over: it says so and ends, and nothing reaches the
  // running instance.
  for (const char* bridge : {"--stdio", "--serve"}) {
    // Adding 2 skips the leading dashes, so "--stdio" logs to stdio.log.
    const auto refused_log = dir.path() / (std::string(bridge + 2) + ".log");
    auto refused = testing::start_mosk({bridge, "--config-dir", config.string(), "x.MOSK"}, work, refused_log);
    refused.close_input();
    EXPECT_TRUE(refused.read_all().empty()) << bridge;
    EXPECT_EQ(refused.wait(), 1) << bridge;
    const std::string said = testing::read_text_file(refused_log);
    EXPECT_NE(said.find("another instance holds the configuration folder " + config.string()), std::string::npos)
        << said;
    EXPECT_NE(said.find("--config-dir"), std::string::npos) << said;
  }

  // A launch that is no bridge hands its arguments over.
  auto second = testing::start_mosk(
      {"--config-dir", config.string(), "x.MOSK", "mosk://auth/callback?code=1"}, work, second_log);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_TRUE(second.read_all().empty());

  // The second launch was given the relative "x.MOSK", but the first instance must receive an
  // absolute path, because its own working folder need not be that of the second.
  std::string expected_path = (work / "x.MOSK").string();
  // The address arrives before the file although the file came first on the command line. It keeps
  // its query here; the shortening applies to the log.
  EXPECT_EQ(first.read_line(), R"({"event":"deep-link://received","payload":"mosk://auth/callback?code=1"})");
  // A missing line becomes the JSON value null, so the comparison fails with a readable message
  // where parsing an empty text would throw. Comparing parsed values also leaves key order and
  // escaping out of it.
  EXPECT_EQ(Json::parse(first.read_line().value_or("null")),
            (Json{{"event", "file:open-path"}, {"payload", expected_path}}));
  // Both queues are asked twice: the first answer drains the queue and the second must be empty.
  // The events above did not empty them, so an item is available by both routes.
  first.send(R"({"id":2,"cmd":"pending_deep_links"})");
  first.send(R"({"id":3,"cmd":"pending_deep_links"})");
  first.send(R"({"id":4,"cmd":"pending_file_opens"})");
  first.send(R"({"id":5,"cmd":"pending_file_opens"})");
  first.close_input();
  auto lines = first.read_all();
  EXPECT_EQ(first.wait(), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"id":2,"ok":["mosk://auth/callback?code=1"]})");
  EXPECT_EQ(lines[1], R"({"id":3,"ok":[]})");
  EXPECT_EQ(Json::parse(lines[2]), (Json{{"id", 4}, {"ok", {expected_path}}}));
  EXPECT_EQ(lines[3], R"({"id":5,"ok":[]})");

  auto log = testing::read_text_file(first_log);
  EXPECT_NE(log.find("[single-instance] forwarding mosk:// URL to frontend: mosk://auth/callback\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"([single-instance] second-launch args: [")"), std::string::npos) << log;
  // The code was among the second launch's arguments, which are logged as well, so the list of
  // arguments has to be shortened just like the forwarding line.
  EXPECT_EQ(log.find("code=1"), std::string::npos) << log;
  EXPECT_NE(log.find("[pending_deep_links] frontend drained 1 url(s)"), std::string::npos) << log;
  // The socket is gone with the first instance.
  EXPECT_FALSE(std::filesystem::exists(config / "single-instance.sock") &&
               std::getenv("XDG_RUNTIME_DIR") == nullptr);
}

// One configuration folder holds one instance however it is named and
// wherever its socket has to go: a second bridge on it is refused.
TEST(SecondLaunchProcess, OneConfigurationFolderHoldsOneInstance) {
  if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  TempDir dir("one-folder");
  auto work = dir.path() / "work";
  // More than a socket address holds (108 bytes), with the socket's name.
  auto long_runtime = dir.path() / std::string(100, 'r');
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(long_runtime);
  // A runtime folder is expected to be open to its owner alone, so the long one gets mode 0700.
  // Its length is then what sets it apart.
  std::filesystem::permissions(long_runtime, std::filesystem::perms::owner_all);
  // What becomes of the lock file, before the first starts or while it runs.
  enum class Lock { Kept, AFolder, Deleted };
  struct Case {
    std::string name, config;
    testing::EnvChanges env;
    Lock lock = Lock::Kept;
  };
  // The long names pass the 108-byte limit wherever the temporary folder lies: 110 letters do so
  // alone, and 100 letters do with the path before them and the socket's name after them. An empty
  // optional in the environment list removes the variable.
  const std::vector<Case> cases = {
      {"a relative folder the first instance makes", "newcfg", {{"XDG_RUNTIME_DIR", std::nullopt}}},
      {"the same in the runtime folder", "newcfg2", {{"XDG_RUNTIME_DIR", long_runtime.parent_path().string()}}},
      {"a runtime folder too long for the socket's path", (dir.path() / "cfg").string(),
       {{"XDG_RUNTIME_DIR", long_runtime.string()}}},
      {"a configuration folder too long, without a runtime folder", (dir.path() / std::string(110, 'c')).string(),
       {{"XDG_RUNTIME_DIR", std::nullopt}}},
      {"a folder at the lock file's name", (dir.path() / "cfg-folder").string(), {}, Lock::AFolder},
      {"the lock file deleted while the first runs", (dir.path() / "cfg-deleted").string(), {}, Lock::Deleted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first_log = dir.path() / "first.log", second_log = dir.path() / "second.log";
    const auto lock = std::filesystem::path(c.config) / "instance.lock";
    // The cases share the two log names, so old logs are removed first. Otherwise a refusal logged
    // by an earlier case could satisfy the search in this one.
    std::filesystem::remove(first_log);
    std::filesystem::remove(second_log);
    // The folder gets a child so that it is not empty; a plain remove of the lock's name would
    // fail on it.
    if (c.lock == Lock::AFolder) std::filesystem::create_directories(lock / "kept");
    auto first = testing::start_mosk({"--stdio", "--config-dir", c.config}, work, first_log, c.env);
    first.send(R"({"id":1,"cmd":"pending_file_opens"})");
    ASSERT_EQ(first.read_line(), R"({"id":1,"ok":[]})");
    // The deletion waits until the first instance has answered and so holds its lock. Deleting an
    // open file keeps the lock on it but frees the name, and a second start could then lock a new
    // file under that name. It must be refused all the same.
    if (c.lock == Lock::Deleted) std::filesystem::remove(lock);

    auto second = testing::start_mosk({"--stdio", "--config-dir", c.config}, work, second_log, c.env);
    // With its input closed, a --stdio bridge that wrongly started serving would still end, so the
    // read and the wait below do not hang.
    second.close_input();
    EXPECT_TRUE(second.read_all().empty());
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(testing::read_text_file(second_log).find("another instance holds the configuration folder"),
              std::string::npos)
        << testing::read_text_file(second_log);

    first.close_input();
    EXPECT_EQ(first.wait(), 0);
    // A refused second start is not enough: the first must not have given up its guard on the way,
    // which it would say with this text.
    EXPECT_EQ(testing::read_text_file(first_log).find("running without single instance"), std::string::npos)
        << testing::read_text_file(first_log);
  }
}

// Another local user who made "$TMPDIR/mosk-<uid>" first (a folder of their
// own, or a link) switched the guard off wherever no private runtime folder
// was set: every start logged "running without single instance" and went
// on, so two bridges ran on one configuration folder. The folder is held by
// a lock inside it, whatever anyone made elsewhere; the hand-over socket
// goes to a folder of the user's own, and where none can hold it the folder
// is still held and a launch that cannot hand over says so and ends.
TEST(SecondLaunchProcess, AnotherUserCannotSwitchTheGuardOff) {
  if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  if (::geteuid() != 0) GTEST_SKIP() << "playing a second local user (uid 65534) needs a test run as root";
  TempDir dir("guard-planted");
  enum class Plant { Folder, Link };
  // None unsets XDG_RUNTIME_DIR, Own names a 0700 folder of the user running the test, and Others
  // names a 0700 folder made by uid 65534.
  enum class Runtime { None, Own, Others };
  struct Case {
    const char* name;
    Plant plant;
    Runtime runtime;
    bool socket_room;  // a folder of the user's own can hold the socket
  };
  const Case cases[] = {
      {"a planted folder, no runtime folder", Plant::Folder, Runtime::None, true},
      {"a planted link, no runtime folder", Plant::Link, Runtime::None, true},
      {"a planted folder, another user's runtime folder", Plant::Folder, Runtime::Others, true},
      {"a planted link, another user's runtime folder", Plant::Link, Runtime::Others, true},
      {"a planted folder, the user's own runtime folder", Plant::Folder, Runtime::Own, true},
      {"a planted link, the user's own runtime folder", Plant::Link, Runtime::Own, true},
      {"a planted folder, no folder for the socket", Plant::Folder, Runtime::None, false},
      {"a planted link, no folder for the socket", Plant::Link, Runtime::None, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a numbered root of its own, because the planted folder or link stays in place
    // after the case and would make the next mkdir or symlink fail.
    const auto root = dir.path() / std::to_string(n++);
    const auto temp = root / "tmp", work = root / "work", theirs = temp / "theirs", own_run = root / "run";
    for (const auto& d : {temp, work, own_run}) std::filesystem::create_directories(d);
    // Uid 65534 must be able to walk down to temp, so both folders above it are opened for reading
    // and passing. The mode set on temp next is that of a shared temporary folder: anyone may
    // create entries, and the sticky bit keeps users from removing those of others.
    for (const auto& d : {dir.path(), root}) ::chmod(d.c_str(), 0755);
    ::chmod(temp.c_str(), 01777);
    ::chmod(own_run.c_str(), 0700);
    touch(work / "x.mosk");
    // The name carries the uid of the user running the test, not that of the second user. The
    // check above allows root alone, so it is "mosk-0" here.
    const auto planted = temp / ("mosk-" + std::to_string(::geteuid()));
    // Runs in a child process, so the test itself stays root. The group is changed before the
    // user, because a process that has given up root may no longer change its group. The exit
    // codes 1 to 4 tell which step failed.
    testing::ChildProcess other([&] {
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 1;
      if (::mkdir(theirs.c_str(), 0777) != 0) return 2;
      if (c.runtime == Runtime::Others && ::mkdir((temp / "run").c_str(), 0700) != 0) return 3;
      const int made =
          c.plant == Plant::Folder ? ::mkdir(planted.c_str(), 0777) : ::symlink(theirs.c_str(), planted.c_str());
      return made == 0 ? 0 : 4;
    });
    ASSERT_EQ(other.wait(), 0) << "the second user's plants";

    // Without room for the socket: folders too long a path for one.
    const auto config = c.socket_room ? root / "config" : root / std::string(100, 'c');
    // In the cases without room both folders get 100-letter names. With "/single-instance.sock",
    // 21 more bytes, a path passes 108 even before the root is counted. Lengthening just one would
    // leave the other as a place for the socket.
    const auto cache = c.socket_room ? root / "cache" : root / std::string(100, 'k');
    std::optional<std::string> runtime;
    if (c.runtime == Runtime::Own) runtime = own_run.string();
    if (c.runtime == Runtime::Others) runtime = (temp / "run").string();
    // The display variables are removed so that the launch without a bridge option, should it fail
    // to end, finds no desktop to open a window on.
    const testing::EnvChanges env = {{"TMPDIR", temp.string()},        {"XDG_RUNTIME_DIR", runtime},
                                     {"XDG_CACHE_HOME", cache.string()}, {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt}};
    const auto first_log = root / "first.log", bridge_log = root / "bridge.log", launch_log = root / "launch.log";
    auto first = testing::start_mosk({"--stdio", "--config-dir", config.string()}, work, first_log, env);
    first.send(R"({"id":1,"cmd":"pending_file_opens"})");
    ASSERT_EQ(first.read_line(), R"({"id":1,"ok":[]})");

    // What a start says before it ends; a start that serves instead is stopped.
    auto ends_silently = [](testing::ChildProcess& p) {
      p.close_input();
      const auto lines = p.read_all(3000);
      if (!lines.empty()) ::kill(p.pid(), SIGKILL);
      EXPECT_EQ(lines, std::vector<std::string>{});
      return p.wait();
    };
    auto bridge = testing::start_mosk({"--serve", "--config-dir", config.string()}, work, bridge_log, env);
    EXPECT_EQ(ends_silently(bridge), 1);
    EXPECT_NE(testing::read_text_file(bridge_log).find("another instance holds the configuration folder " +
                                                       config.string() + "; give this one"),
              std::string::npos)
        << testing::read_text_file(bridge_log);

    // The same launch has two right outcomes. With room for the socket it ends with 0 and the
    // first instance reports the file; without room it ends with 1 and names the folder, and must
    // not start a second instance.
    auto launch = testing::start_mosk({"--config-dir", config.string(), "x.mosk"}, work, launch_log, env);
    if (c.socket_room) {
      EXPECT_EQ(ends_silently(launch), 0) << testing::read_text_file(launch_log);
      EXPECT_EQ(Json::parse(first.read_line().value_or("null")),
                (Json{{"event", "file:open-path"}, {"payload", (work / "x.mosk").string()}}));
    } else {
      EXPECT_EQ(ends_silently(launch), 1);
      EXPECT_NE(testing::read_text_file(launch_log)
                    .find("another instance holds the configuration folder " + config.string() +
                          " and could not be handed the arguments (it takes no second launches)"),
                std::string::npos)
          << testing::read_text_file(launch_log);
    }

    first.close_input();
    EXPECT_EQ(first.wait(), 0);
    const std::string log = testing::read_text_file(first_log);
    EXPECT_EQ(log.find("running without single instance"), std::string::npos) << log;
    // Compares two truth values: the line has to appear in the cases without room for the socket
    // and be absent in the others. The folder is held in both.
    EXPECT_EQ(log.find("[single-instance] second launches cannot be handed to this instance: ") != std::string::npos,
              !c.socket_room)
        << log;
    std::error_code ec;
    // The planted link points at this folder, so anything written through "mosk-0" would show up
    // here. With an error code passed, is_empty answers false on failure, so a vanished folder
    // fails the check too.
    EXPECT_TRUE(std::filesystem::is_empty(theirs, ec)) << "something of the user's went into the other user's folder";
  }
}

// A file system that refuses locks let every start run on without single
// instance, two of them on one folder's stores. A start that cannot lock
// the folder ends, saying why and what to do.
TEST(ClaimTheFolder, AFolderThatCannotBeLockedIsNotRunOn) {
  TempDir dir("no-locks");
  const auto config = dir.path() / "config";
  for (const bool bridge : {true, false}) {
    SCOPED_TRACE(bridge ? "a bridge" : "a launch");
    // The last argument stands in for the system's lock call and fails as a file system without
    // locks does, by returning -1 with errno set. The test therefore needs no such file system and
    // no binary.
    platform::SingleInstance instance(config, {dir.path() / "s.sock", {}}, [](int, int) {
      errno = ENOLCK;
      return -1;
    });
    ::testing::internal::CaptureStderr();
    // The returned number is the exit code to end with. A bridge and a launch get the same answer,
    // since with no lock there is no known instance to hand arguments to.
    const auto ended = claim_the_folder(instance, bridge, {"mosk"}, "/", config);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended, std::optional<int>(1));
    EXPECT_EQ(said, "mosk: the configuration folder " + config.string() + " cannot be held for one instance (" +
                        instance.failure() + "); give this one a folder on a file system that takes locks with " +
                        "--config-dir DIR\n");
    // The failure text must contain the system's wording for ENOLCK, so errno has to be read
    // before a later call can change it.
    EXPECT_NE(instance.failure().find(std::strerror(ENOLCK)), std::string::npos) << instance.failure();
  }
}

TEST(LaunchOptions, HelpPrintsTheUsageAndEachOptionAndEnds) {
  if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  TempDir dir("help");
  for (const char* flag : {"--help", "-h"}) {
    auto mosk = testing::start_mosk({flag, "--config-dir", (dir.path() / "config").string()}, dir.path(),
                                    dir.path() / "help.log");
    const auto lines = mosk.read_all();
    EXPECT_EQ(mosk.wait(), 0) << flag;
    ASSERT_GT(lines.size(), 1u) << flag;
    EXPECT_EQ(lines[0].rfind("usage: mosk ", 0), 0u) << lines[0];
    // The lines are joined again with their breaks. The search below wants a break, two spaces and
    // the option, so an option has to open an indented line of its own; its mention in the first
    // line does not count.
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    // Every option of the usage line is explained below it.
    for (const char* option : {"--stdio", "--serve", "--port N", "--config-dir DIR", "--resource-dir DIR",
                               "--library-user ID", "--version"})
      EXPECT_NE(text.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << text;
    // And every environment variable the program reads.
    for (const char* variable :
         {"MOSK_LOOPBACK_PORT", "MOSK_CLIPPER_DEV_ORIGIN", "MOSK_PAIRING_WAIT_S", "MOSK_CREDENTIAL_STORE",
          "MOSK_SUPABASE_URL", "MOSK_SUPABASE_ANON_KEY", "MOSK_WEB_BASE", "MOSK_CLOUD_CUTOUT_URL",
          "MOSK_CLIP_POLL_INTERVAL_S", "MOSK_CUTOUT_EP"})
      EXPECT_NE(text.find(variable), std::string::npos) << variable << "\n" << text;
  }
  // Help ends before anything is set up: even with --config-dir given, the folder must not have
  // been made.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}

TEST(SecondLaunchProcess, ColdLaunchQueuesTheProjectFileAndTheDeepLink) {
  if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  TempDir dir("cold");
  touch(dir.path() / "a.mosk");
  auto log_file = dir.path() / "mosk.log";
  auto mosk = testing::start_mosk(
      {"--stdio", "--config-dir", (dir.path() / "config").string(), "a.mosk", "mosk://open?id=7"}, dir.path(),
      log_file);
  mosk.send(R"({"id":1,"cmd":"pending_file_opens"})");
  mosk.send(R"({"id":2,"cmd":"pending_deep_links"})");
  mosk.close_input();
  auto lines = mosk.read_all();
  EXPECT_EQ(mosk.wait(), 0);
  std::vector<std::string> answers;
  // Event lines can stand between the answers on the same output, so only lines with an id are
  // compared.
  for (auto& l : lines) {
    if (l.find("\"id\"") != std::string::npos) answers.push_back(l);
  }
  // On a cold launch the path stays as it was typed. It belongs to this process's own working
  // folder, whereas a handed-over path is made absolute.
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":1,"ok":["a.mosk"]})",
                                               R"({"id":2,"ok":["mosk://open?id=7"]})"}));
  auto log = testing::read_text_file(log_file);
  EXPECT_NE(log.find("[setup] cold-launch .mosk file: a.mosk\n"), std::string::npos) << log;
  // The query is missing from the log line, while the queued address above still has it.
  EXPECT_NE(log.find("[deep-link] received: mosk://open\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mosk::app
