/*
 * Checks the values AppStates keeps for a later reader, and the choices behind the system menu,
 * without a window system. A stored text leaves its slot when it is taken, whereas the library
 * selection stays readable and setting it also sends an event through the shell. RecordingShell
 * keeps those events so that their number and payloads can be compared. The menu test calls pure
 * functions with a window state and two optional points.
 */
#include "app/handover.h"

#include <gtest/gtest.h>

#include "app/recording_shell.h"

namespace mosk::app {
namespace {

namespace sm = system_menu;
using testing::RecordingShell;

TEST(HandOver, EachStoredTextIsTakenOnce) {
  state::AppStates states;
  EXPECT_EQ(take_fonts_mode(states.fonts_window_mode), std::nullopt);
  // The slot holds one text and is no queue: the second store replaces "browse", which no take
  // returns.
  store_fonts_mode(states.fonts_window_mode, "browse");
  store_fonts_mode(states.fonts_window_mode, "apply:heading");
  EXPECT_EQ(take_fonts_mode(states.fonts_window_mode), "apply:heading");
  EXPECT_EQ(take_fonts_mode(states.fonts_window_mode), std::nullopt);

  store_preview_snapshot(states.preview_snapshot, R"({"pages":1})");
  EXPECT_EQ(take_preview_snapshot(states.preview_snapshot), R"({"pages":1})");
  EXPECT_EQ(take_preview_snapshot(states.preview_snapshot), std::nullopt);
}

TEST(HandOver, LibrarySelectionIsCopiedAndEveryChangeAnnounced) {
  state::AppStates states;
  RecordingShell shell;
  state::LibrarySelection sel{"p-1", "Oak floor"};
  set_library_selection(states.library_selection, shell, sel);
  // Setting an equal selection again must still be announced. Two equal sets and one clear
  // therefore give three events, and a shortcut that skipped unchanged values would leave two.
  set_library_selection(states.library_selection, shell, sel);
  EXPECT_EQ(get_library_selection(states.library_selection)->product_name, "Oak floor");
  EXPECT_EQ(get_library_selection(states.library_selection)->product_id, "p-1");
  set_library_selection(states.library_selection, shell, std::nullopt);
  EXPECT_FALSE(get_library_selection(states.library_selection));
  ASSERT_EQ(shell.events.size(), 3u);
  EXPECT_EQ(shell.events[1].second.dump(), R"({"productId":"p-1","productName":"Oak floor"})");
  EXPECT_TRUE(shell.events[2].second.is_null());
}

TEST(SystemMenu, DecisionTable) {
  const sm::Point cursor{640, 12}, corner{-8, -8};
  struct Case {
    bool maximized, at_cursor;
    std::optional<sm::Point> cursor, corner;
    bool restore, move_size_maximize;
    std::optional<sm::Point> anchor;
  };
  const Case cases[] = {
      {true, true, cursor, corner, true, false, cursor},
      {false, true, cursor, corner, false, true, cursor},
      {false, false, cursor, corner, false, true, corner},
      {true, false, cursor, std::nullopt, true, false, std::nullopt},  // no corner: no menu
      {false, true, std::nullopt, corner, false, true, std::nullopt},   // no cursor: no menu
  };
  // Restore is enabled when the window is maximized, and the other three items when it is not. The
  // anchor is the point at_cursor chooses; if that one is missing, the other point does not stand
  // in for it.
  for (const auto& c : cases) {
    auto plan = sm::plan(c.maximized, c.at_cursor, c.cursor, c.corner);
    EXPECT_EQ(plan.items[0], (sm::ItemState{sm::kRestore, c.restore}));
    EXPECT_EQ(plan.items[1], (sm::ItemState{sm::kMove, c.move_size_maximize}));
    EXPECT_EQ(plan.items[2], (sm::ItemState{sm::kSize, c.move_size_maximize}));
    EXPECT_EQ(plan.items[3], (sm::ItemState{sm::kMaximize, c.move_size_maximize}));
    EXPECT_EQ(plan.anchor, c.anchor);
  }
  EXPECT_EQ(sm::command_message(0), std::nullopt);  // dismissed: nothing is posted
  EXPECT_EQ(sm::command_message(sm::kMove), (std::pair<uint32_t, uint32_t>{0x112, 0xF010}));
}

}  // namespace
}  // namespace mosk::app
