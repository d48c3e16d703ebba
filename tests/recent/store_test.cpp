// The recent-projects list in "recent.json": order, replacement, covers,
// removal, appending as oldest, dropped-file resolution, the written bytes,
// unreadable files and concurrent writers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "support/project_fixture.h"
#include "error/app_error.h"
#include "platform/headless_shell.h"
#include "recent/store.h"

namespace mosk::recent {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// Dereferences the parse result unchecked, so the text must be a well-formed RFC 3339 time.
Timestamp at(std::string_view text) { return *parse_rfc3339(text); }
// Parses once and returns that same time at each call, which makes the written opened_at
// predictable.
Clock fixed(std::string_view text) {
  Timestamp t = at(text);
  return [t] { return t; };
}

// An entry with path, name and opening time set and the optional facts left at their defaults, so
// tests can compare whole entries against it.
RecentEntry entry(std::string path, std::string name = "P") {
  RecentEntry e;
  e.path = std::move(path);
  e.project_name = std::move(name);
  e.opened_at = "2024-05-01T10:00:00+00:00";
  return e;
}

std::vector<std::string> paths_of(const std::vector<RecentEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

class RecentStoreTest : public ::testing::Test {
 protected:
  // The config folder is just a path below the temporary folder; put() creates it when a test
  // needs a file there before the store has written one.
  RecentStoreTest() : shell_(tmp_.file("config"), tmp_.file("res"), nullptr) {}
  fs::path dir() const { return shell_.config_dir(); }
  fs::path file() const { return dir() / "recent.json"; }
  // Writes the file as given (the folder created first).
  void put(const std::string& text) {
    fs::create_directories(dir());
    write_bytes(file().string(), text);
  }
  // The raw bytes, for checks that the file was or was not rewritten, which reading it through
  // list_entries could not show.
  std::string stored() const { return read_bytes(file().string()); }

  // Must stay declared before shell_: members are built in declaration order, and the shell's
  // paths come from this folder.
  testing::TempDir tmp_;
  platform::HeadlessShell shell_;
};

TEST_F(RecentStoreTest, NoFileIsAnEmptyListAndStaysAbsent) {
  EXPECT_TRUE(list_entries(shell_.config_dir()).empty());
  // None of these changes has anything to act on, so they must return quietly and leave no empty
  // list behind.
  remove_entry(shell_.config_dir(), "/a.mosk");
  clear(shell_.config_dir());
  rename_entry(shell_.config_dir(), "/a.mosk", "A");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RecentStoreTest, UnreadableContentReadsAsEmpty) {
  // In turn: blank text including a wide space, broken JSON, an entry without opened_at, entries
  // that is not an array, a repeated key, and text after the closing brace. Each gives an empty
  // list, not an exception.
  for (std::string text : {std::string(" \n\t\u3000"), std::string("{\"entries\": [}"),
                           std::string(R"({"entries":[{"path":"/a","project_name":"A"}]})"),
                           std::string(R"({"entries":{}})"), std::string(R"({"entries":[],"entries":[]})"),
                           std::string(R"({"entries":[]} x)")}) {
    SCOPED_TRACE(text);
    put(text);
    EXPECT_TRUE(list_entries(shell_.config_dir()).empty());
  }
}

TEST_F(RecentStoreTest, TextThatIsNotUtf8FailsWithIo) {
  // The byte 0xff cannot occur in UTF-8. It follows an otherwise valid list, so the failure comes
  // from the encoding and not from the JSON.
  put(std::string("{\"entries\":[]}\xff"));
  try {
    list_entries(shell_.config_dir());
    FAIL() << "read";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
  }
  // Nothing replaces it either.
  record_recent_project(shell_.config_dir(), "/a.mosk", "A", std::nullopt);
  // The recording call returned normally although the list could not be read, and it left the
  // bytes as they were instead of starting a new list over them.
  EXPECT_EQ(stored(), std::string("{\"entries\":[]}\xff"));

  // A name that is there but cannot be read as a file.
  fs::remove(file());
  // A folder under the file's name must not pass for a missing file, which would read as an empty
  // list.
  fs::create_directories(file());
  try {
    list_entries(shell_.config_dir());
    FAIL() << "read a folder";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
  }
}

TEST_F(RecentStoreTest, PushPutsFirstAndReplacesTheSamePath) {
  // Given a cover so that the check on the replaced entry can show it is not carried over.
  record_recent_project(shell_.config_dir(), "/p/a.mosk", "A", "data:image/jpeg;base64,QQ==", fixed("2024-05-01T10:00:00Z"));
  record_recent_project(shell_.config_dir(), "/p/b.mosk", "B", std::nullopt, fixed("2024-05-01T11:00:00Z"));
  // Differs from the first path in letter case alone and must remain an entry of its own.
  record_recent_project(shell_.config_dir(), "/p/A.mosk", "A upper", std::nullopt, fixed("2024-05-01T11:30:00Z"));
  // Facts captured for a, then a is opened again: a fresh entry at the front.
  ASSERT_TRUE(update_entry(file(), "/p/a.mosk", [](RecentEntry& e) {
    e.open_task_count = 3;
    e.hidden_tools = {"board"};
  }));
  record_recent_project(shell_.config_dir(), "/p/a.mosk", "A renamed", std::nullopt, fixed("2024-05-02T09:00:00.5Z"));

  auto list = list_entries(shell_.config_dir());
  EXPECT_EQ(paths_of(list), (std::vector<std::string>{"/p/a.mosk", "/p/A.mosk", "/p/b.mosk"}));
  // Of the replaced entry just its opening time survives, as previous_opened_at. The cover, the
  // task count and the hidden tools set above are gone, because the expected entry leaves them at
  // their defaults. The half second is written as .500.
  RecentEntry want = entry("/p/a.mosk", "A renamed");
  want.opened_at = "2024-05-02T09:00:00.500+00:00";
  want.previous_opened_at = "2024-05-01T10:00:00+00:00";
  EXPECT_EQ(list[0], want);
}

TEST_F(RecentStoreTest, EntriesAfterTheTenthLoseTheirCover) {
  std::vector<RecentEntry> twelve;
  for (int i = 0; i < 12; ++i) {
    twelve.push_back(entry("/p/" + std::to_string(i) + ".mosk"));
    twelve.back().cover_thumb = "data:image/jpeg;base64,QQ==";
  }
  // Saved as one list rather than pushed one by one, so the single push below is the step under
  // test.
  save_entries(recent_json_path(shell_.config_dir()), twelve);
  RecentEntry fresh = entry("/p/new.mosk");
  fresh.cover_thumb = "data:image/jpeg;base64,Qg==";
  push_entry(shell_.config_dir(), fresh);

  auto list = list_entries(shell_.config_dir());
  ASSERT_EQ(list.size(), 13u);  // never trimmed by count
  // The new entry takes index 0 and /p/0 to /p/8 take 1 to 9, all with covers. /p/9 to /p/11 land
  // on 10 to 12 and lose theirs, but keep their place in the list.
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].cover_thumb.has_value(), i < 10) << i;
  EXPECT_EQ(list[0].cover_thumb, "data:image/jpeg;base64,Qg==");
}

TEST_F(RecentStoreTest, ChangesThatFindNothingLeaveTheFileAlone) {
  // A compact text would come back indented if it were rewritten.
  const std::string text = R"({"entries":[{"path":"/a","project_name":"A","opened_at":"t","hidden_tools":["x"]}]})";
  put(text);
  remove_entry(shell_.config_dir(), "/b");
  rename_entry(shell_.config_dir(), "/b", "B");
  set_entry_hidden_tools(file(), "/b", {"y"});
  // The path exists, but its tools are already exactly these, so this too must not cause a write.
  set_entry_hidden_tools(file(), "/a", {"x"});
  EXPECT_EQ(stored(), text);

  // A real difference does get written, which shows that the unchanged bytes above were not due to
  // changes being ignored altogether.
  set_entry_hidden_tools(file(), "/a", {"x", "y"});
  EXPECT_EQ(list_entries(shell_.config_dir()).at(0).hidden_tools, (std::vector<std::string>{"x", "y"}));
  rename_entry(shell_.config_dir(), "/a", "Renamed");
  EXPECT_EQ(list_entries(shell_.config_dir()).at(0).project_name, "Renamed");
}

TEST_F(RecentStoreTest, RemoveDropsEveryEntryOfThePath) {
  // Entries may also be arrays, read by position as path, name and opening time, with the later
  // fields left out. Both /a entries go, while /A stays because paths are compared with case.
  put(R"({"entries":[["/a","A","t"],["/b","B","t"],["/a","A again","t"],["/A","A","t"]]})");
  remove_entry(shell_.config_dir(), "/a");
  EXPECT_EQ(paths_of(list_entries(shell_.config_dir())), (std::vector<std::string>{"/b", "/A"}));
}

TEST_F(RecentStoreTest, AppendAsOldestTakesTheEarliestTimeLessAMinute) {
  put(R"({"entries":[
    {"path":"/a","project_name":"A","opened_at":"2024-05-01T10:00:00+02:00"},
    {"path":"/ex","project_name":"Old example","opened_at":"not a time"},
    {"path":"/b","project_name":"B","opened_at":"2024-05-02T09:00:00+00:00"}]})");
  // Its path is already listed, so the old entry must be replaced and not doubled. The old entry's
  // time does not read and is passed over when the earliest is sought.
  RecentEntry example = entry("/ex", "Example");
  example.is_example = true;
  append_as_oldest(file(), example, fixed("2030-01-01T00:00:00Z"));
  auto list = list_entries(shell_.config_dir());
  EXPECT_EQ(paths_of(list), (std::vector<std::string>{"/a", "/b", "/ex"}));
  // 10:00 at +02:00 is 08:00 UTC, earlier than /b's time, and a minute less gives 07:59. The
  // entry's own opened_at and the 2030 clock are both unused here.
  EXPECT_EQ(list.back().opened_at, "2024-05-01T07:59:00+00:00");
  EXPECT_TRUE(list.back().is_example);

  // No time that reads: now.
  put(R"({"entries":[{"path":"/a","project_name":"A","opened_at":"soon"}]})");
  append_as_oldest(file(), example, fixed("2030-01-01T00:00:00.123456Z"));
  // Six digits of the fraction survive, where a whole second is written with none.
  EXPECT_EQ(list_entries(shell_.config_dir()).back().opened_at, "2030-01-01T00:00:00.123456+00:00");
  // With no file at all the append starts a new list, again stamped with the clock's time.
  fs::remove(file());
  append_as_oldest(file(), example, fixed("2030-01-01T00:00:00Z"));
  EXPECT_EQ(list_entries(shell_.config_dir()).at(0).opened_at, "2030-01-01T00:00:00+00:00");
}

TEST_F(RecentStoreTest, ResolveDroppedMatchesNameAndSize) {
  fs::create_directories(tmp_.file("one"));
  fs::create_directories(tmp_.file("two"));
  const std::string first = tmp_.file("one") + "/Kitchen.mosk";
  const std::string second = tmp_.file("two") + "/Kitchen.mosk";
  // Same file name, different lengths, so the size alone decides which of the two is meant.
  write_bytes(first, std::string(10, 'a'));
  write_bytes(second, std::string(12, 'b'));
  // Neither this folder nor the file in it is created: the entry matches by name but has no file
  // whose size could be compared.
  record_recent_project(shell_.config_dir(), tmp_.file("gone") + "/Kitchen.mosk", "Gone", std::nullopt);
  record_recent_project(shell_.config_dir(), second, "Two", std::nullopt);
  record_recent_project(shell_.config_dir(), first, "One", std::nullopt);
  // The newest entry, and its file does not exist either. Asking for it with size 0 below checks
  // that a missing file does not count as an empty one.
  record_recent_project(shell_.config_dir(), "C:\\Users\\ann\\Bath.mosk", "Windows", std::nullopt);

  struct Case {
    std::string name;
    uint64_t size;
    std::optional<std::string> want;
  };
  // Name and size must both match: size 11 fits neither Kitchen file, the lower-case name fails
  // although a file of 10 bytes exists, and an empty name finds nothing.
  const Case cases[] = {
      {"Kitchen.mosk", 10, first},         {"Kitchen.mosk", 12, second},       {"Kitchen.mosk", 11, std::nullopt},
      {"kitchen.mosk", 10, std::nullopt},  {"Bath.mosk", 0, std::nullopt},     {"", 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.size));
    EXPECT_EQ(resolve_dropped(shell_.config_dir(), c.name, c.size), c.want);
  }
  // Both same-size files: the newest entry wins.
  write_bytes(second, std::string(10, 'b'));
  // "One" was recorded after "Two", so it stands nearer the front and is met first.
  EXPECT_EQ(resolve_dropped(shell_.config_dir(), "Kitchen.mosk", 10), first);
  put("\xff");
  // list_entries would throw for this text; resolving a drop turns that into no match.
  EXPECT_EQ(resolve_dropped(shell_.config_dir(), "Kitchen.mosk", 10), std::nullopt);
}

TEST_F(RecentStoreTest, WrittenBytesAndDroppedUnknownKeys) {
  // The keys "future" and "colour" are unknown and vanish at the rewrite, while the opened_at "x",
  // which is no time, is kept as text.
  put(R"({"future":1,"entries":[{"path":"/b","project_name":"B","opened_at":"x","colour":"red"}]})");
  record_recent_project(shell_.config_dir(), "/a", "A \"quoted\"", std::nullopt, fixed("2024-05-01T10:00:00.120Z"));
  // Compared byte for byte: two-space indent, unset facts written as null, hidden_tools as an
  // empty array, and no line break at the end. Any change to the format or the order of fields
  // shows up here.
  EXPECT_EQ(stored(), R"({
  "entries": [
    {
      "path": "/a",
      "project_name": "A \"quoted\"",
      "opened_at": "2024-05-01T10:00:00.120+00:00",
      "previous_opened_at": null,
      "cover_thumb": null,
      "captured_at": null,
      "open_task_count": null,
      "byggesak_rollup": null,
      "specified_value": null,
      "project_facts": null,
      "due_or_urgent_tasks": null,
      "is_example": false,
      "project_budget": null,
      "hidden_tools": []
    },
    {
      "path": "/b",
      "project_name": "B",
      "opened_at": "x",
      "previous_opened_at": null,
      "cover_thumb": null,
      "captured_at": null,
      "open_task_count": null,
      "byggesak_rollup": null,
      "specified_value": null,
      "project_facts": null,
      "due_or_urgent_tasks": null,
      "is_example": false,
      "project_budget": null,
      "hidden_tools": []
    }
  ]
})");
  // No temporary file is left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(dir())) ++files;
  EXPECT_EQ(files, 1u);
  // Clearing deletes the file rather than writing an empty list.
  clear(shell_.config_dir());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(list_entries(shell_.config_dir()).empty());
}

// Whichever change replaces it first.
TEST_F(RecentStoreTest, AFileThatDidNotReadIsKeptBeforeItIsReplaced) {
  // Valid JSON in which one fact, is_example, has the wrong type. Both entries can still be read,
  // so this is a file that reads in part, not one that gives an empty list.
  const std::string broken =
      R"({"entries":[{"path":"/a","project_name":"A","opened_at":"t","is_example":null},)"
      R"({"path":"/b","project_name":"B","opened_at":"t"}]})";
  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> paths;
  };
  // The calls run later, each against a freshly written broken file. The expected paths show that
  // the change was applied to the entries that did read, not to an empty list.
  const Case cases[] = {
      {"push", [&] { record_recent_project(shell_.config_dir(), "/c", "C", std::nullopt); }, {"/c", "/a", "/b"}},
      {"remove", [&] { remove_entry(shell_.config_dir(), "/b"); }, {"/a"}},
      {"rename", [&] { rename_entry(shell_.config_dir(), "/b", "Bee"); }, {"/a", "/b"}},
      {"append", [&] { append_as_oldest(file(), entry("/c")); }, {"/a", "/b", "/c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Starts over for each case; otherwise copies left by earlier cases would upset the count of
    // one.
    fs::remove_all(dir());
    put(broken);
    c.make();
    // The entry is kept without the fact that did not read.
    EXPECT_EQ(paths_of(list_entries(shell_.config_dir())), c.paths);
    std::vector<std::string> copies;
    for (const auto& f : fs::directory_iterator(dir()))
      if (f.path().filename().string().starts_with("recent.json.unreadable-")) copies.push_back(f.path().string());
    ASSERT_EQ(copies.size(), 1u);
    // The copy holds the bytes as they were before the change, including the fact that the
    // rewritten list no longer has.
    EXPECT_EQ(read_bytes(copies[0]), broken);
  }
}

// A total that overflowed was once written as null and then emptied the
// whole list at the next read.
TEST_F(RecentStoreTest, AnUnreadableFactIsDroppedNotTheList) {
  // Three kinds of damage. In /a a null total costs the whole specified_value, and hidden_tools
  // given as text reads as empty, while its task count survives. In /c the name is a number; a
  // name is required, so that entry is dropped and the others stay.
  put(R"({"entries":[)"
      R"({"path":"/a","project_name":"A","opened_at":"t","open_task_count":2,)"
      R"("specified_value":{"priced_count":1,"total_count":1,"totals":[{"currency":"EUR","total":null,)"
      R"("vat_total":0,"gross_total":0,"markup_total":0,"contingency_total":0,"contingency_vat_total":0,)"
      R"("contingency_gross_total":0}]},"hidden_tools":"board"},)"
      R"({"path":"/b","project_name":"B","opened_at":"t"},)"
      R"({"path":"/c","project_name":7,"opened_at":"t"}]})");
  auto entries = list_entries(shell_.config_dir());
  ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(entries[0].open_task_count, 2);
  EXPECT_FALSE(entries[0].specified_value);
  EXPECT_TRUE(entries[0].hidden_tools.empty());

  // Writing: a total that is not finite would be written as null; the fact
  // is dropped and the file written reads back whole.
  fs::remove(file());
  record_recent_project(shell_.config_dir(), "/a", "A", std::nullopt);
  ASSERT_TRUE(update_entry(file(), "/a", [](RecentEntry& e) {
    e.open_task_count = 4;
    records::SpecifiedValueSummary value;
    // JSON has no form for infinity, so this value cannot be written as a number.
    value.totals.push_back({.currency = "EUR", .total = std::numeric_limits<double>::infinity()});
    e.specified_value = value;
  }));
  // Another change makes the store read the file just written and write it again, so the check
  // covers a full round trip and not just the first write.
  record_recent_project(shell_.config_dir(), "/b", "B", std::nullopt);
  EXPECT_EQ(stored().find("\"totals\""), std::string::npos) << stored();
  entries = list_entries(shell_.config_dir());
  ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"/b", "/a"}));
  EXPECT_EQ(entries[1].open_task_count, 4);
  EXPECT_FALSE(entries[1].specified_value);
}

// Each change reads the list, alters it and writes it back, so two writers that overlapped
// unguarded would drop one another's entries. The paths are all distinct, which means that any
// loss shows as a smaller count.
TEST_F(RecentStoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing t; the fixture is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i) + ".mosk";
        record_recent_project(shell_.config_dir(), path, "P", std::nullopt);
        // True for i = 0, 3, 6 and 9, so four renames per thread and 16 in all. A rename that
        // missed its entry would do nothing, and the count would fall short.
        if (i % 3 == 0) rename_entry(shell_.config_dir(), path, "Renamed");
      }
    });
  }
  for (auto& th : threads) th.join();
  auto list = list_entries(shell_.config_dir());
  EXPECT_EQ(list.size(), static_cast<size_t>(kThreads * kEach));
  size_t renamed = 0;
  for (const auto& e : list) renamed += e.project_name == "Renamed";
  EXPECT_EQ(renamed, static_cast<size_t>(kThreads * 4));
}

TEST_F(RecentStoreTest, AConfigFolderThatCannotBeMadeIsInvalid) {
  // The content does not matter; an ordinary file just has to stand where the shell below needs a
  // folder.
  put("");
  const platform::HeadlessShell blocked(file() / "sub", tmp_.file("res"), nullptr);  // a folder below a file
  try {
    list_entries(blocked.config_dir());
    FAIL() << "listed";
  } catch (const AppError& e) {
    // Invalid, not Io: the folder could not be made, so no list was ever opened.
    EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
    EXPECT_TRUE(e.text().starts_with("cannot resolve app config dir: create config dir: ")) << e.text();
  }
  record_recent_project(blocked.config_dir(), "/a", "A", std::nullopt);  // dropped silently
  // Here too resolving gives no match where listing throws.
  EXPECT_EQ(resolve_dropped(blocked.config_dir(), "a", 0), std::nullopt);
}

}  // namespace
}  // namespace mosk::recent
