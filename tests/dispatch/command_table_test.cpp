/*
 * Checks the command table against a separate listing of the same commands, then the name lookup
 * built on it. `split` turns each listed string into a set, and the first test compares every
 * table row with those sets. The other table tests pin totals and single rows, so adding or
 * removing a command means changing the table, the listing and the counts here together.
 */
#include "dispatch/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "dispatch/expected_commands.h"

namespace mosk::dispatch {
namespace {

std::set<std::string> split(std::string_view words) {
  std::set<std::string> out;
  std::istringstream in{std::string(words)};
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

TEST(CommandTable, MatchesTheListedCommandsNameByName) {
  std::map<std::string, int> subsystem_of;
  for (auto [subsystem, words] : expected::kBySubsystem) {
    // A name listed under two subsystems fails here, because `emplace` does not replace the first
    // entry.
    for (auto& name : split(words)) EXPECT_TRUE(subsystem_of.emplace(name, subsystem).second) << name;
  }
  auto sync = split(expected::kSync);
  auto bare = split(expected::kAsyncBareText);
  auto app_handle = split(expected::kAppHandle);
  auto no_args = split(expected::kNoArgs);
  // Sets drop repeats, so a name written twice within one of the later lists shows up as a count
  // that is too small.
  ASSERT_EQ(subsystem_of.size(), 503u);
  ASSERT_EQ(sync.size(), 23u);
  ASSERT_EQ(bare.size(), 38u);
  ASSERT_EQ(app_handle.size(), 117u);
  ASSERT_EQ(no_args.size(), 100u);

  auto specs = command_specs();
  ASSERT_EQ(specs.size(), 503u);
  std::set<std::string> seen;
  for (const auto& s : specs) {
    std::string name(s.name);
    SCOPED_TRACE(name);
    // With 503 rows, 503 listed names, no repeats and no unknown names, the two sets must be
    // equal, so a missing command needs no check of its own.
    ASSERT_TRUE(seen.insert(name).second) << "listed twice";
    ASSERT_TRUE(subsystem_of.count(name)) << "not a known command";
    EXPECT_EQ(s.subsystem, subsystem_of[name]);
    EXPECT_EQ(s.mode, sync.count(name) ? Mode::Sync : Mode::Async);
    FailureForm form = FailureForm::AppError;
    // The order matters: the smoke command is also in the synchronous list and would otherwise be
    // expected to fail with a bare text.
    if (name == "__sentry_smoke_panic") form = FailureForm::AlwaysFails;
    else if (name == "ai_summarize") form = FailureForm::OwnObject;
    else if (sync.count(name) || bare.count(name)) form = FailureForm::BareText;
    EXPECT_EQ(s.failure, form);
    EXPECT_EQ((s.handles & kAppHandle) != 0, app_handle.count(name) == 1);
    EXPECT_EQ(s.takes_args, no_args.count(name) == 0);
  }
}

TEST(CommandTable, CountsByModeAndFailureForm) {
  std::map<Mode, int> modes;
  std::map<FailureForm, int> forms;
  for (const auto& s : command_specs()) {
    ++modes[s.mode];
    ++forms[s.failure];
  }
  EXPECT_EQ(modes[Mode::Async], 480);
  EXPECT_EQ(modes[Mode::Sync], 23);
  // The forms add up to 503. The 60 bare texts are the 23 synchronous commands less the smoke
  // command, plus the 38 asynchronous ones; the 441 are 480 less those 38 and `ai_summarize`.
  EXPECT_EQ(forms[FailureForm::AppError], 441);
  EXPECT_EQ(forms[FailureForm::BareText], 60);
  EXPECT_EQ(forms[FailureForm::OwnObject], 1);
  EXPECT_EQ(forms[FailureForm::AlwaysFails], 1);
}

TEST(CommandTable, NameLengthsRunFrom8To37PlusOneOf44) {
  std::map<size_t, int> lengths;
  for (const auto& s : command_specs()) ++lengths[s.name.size()];
  EXPECT_EQ(lengths.begin()->first, 8u);
  EXPECT_EQ(lengths[8], 2);
  EXPECT_EQ(lengths.rbegin()->first, 44u);
  EXPECT_EQ(lengths[44], 1);
  // `count` leaves the map alone, whereas `[]` would add the very length being checked for.
  for (size_t len = 38; len <= 43; ++len) EXPECT_EQ(lengths.count(len), 0u) << len;
}

TEST(CommandTable, HandlesListedByName) {
  std::map<std::string_view, uint16_t> handles;
  for (const auto& s : command_specs()) handles[s.name] = s.handles;
  EXPECT_TRUE(handles["window_show_system_menu"] & kWindow);
  EXPECT_TRUE(handles["board_export_pdf"] & kWindow);
  EXPECT_TRUE(handles["global_search_reindex_if_stale"] & kPdfTextCache);
  EXPECT_TRUE(handles["global_search_reindex_if_stale"] & kGlobalSearch);
  EXPECT_TRUE(handles["library_selection_set"] & kLibrarySelection);
  EXPECT_TRUE(handles["print_preview_open"] & kPreviewSnapshot);
  EXPECT_TRUE(handles["fonts_window_take_mode"] & kFontsWindowMode);
  int overhead = 0, window = 0;
  for (auto& [name, h] : handles) {
    overhead += (h & kOverheadTasks) != 0;
    window += (h & kWindow) != 0;
  }
  EXPECT_EQ(overhead, 39);
  EXPECT_EQ(window, 2);
}

TEST(NameIndex, FindsExactNamesOnly) {
  auto specs = command_specs();
  NameIndex index(specs);
  struct Case {
    std::string name;
    bool found;
  };
  // The near misses differ from a real name in case, a space, one letter or length. The last one
  // passes its length, 10, so that the zero byte stays part of the name instead of ending it.
  const Case cases[] = {
      {"file_new", true},
      {"meta_get", true},
      {"byggesak_correspondence_attachment_open_path", true},
      {"file_op", false},                                          // 7 bytes
      {"byggesak_correspondence_attachment_open_paths", false},    // 45 bytes
      {std::string(40, 'a'), false},                               // a length no command has
      {"", false},
      {"File_open", false},
      {"file_open ", false},
      {" file_open", false},
      {"file_opem", false},
      {std::string("file_open\0", 10), false},
  };
  for (const auto& c : cases) {
    auto i = index.find(c.name);
    EXPECT_EQ(i.has_value(), c.found) << '"' << c.name << '"';
    if (i) {
      EXPECT_EQ(specs[*i].name, c.name);
    }
  }
  // Comparing the optional with `i` requires both a hit and the right row.
  for (size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(index.find(specs[i].name), i) << specs[i].name;
}

}  // namespace
}  // namespace mosk::dispatch
