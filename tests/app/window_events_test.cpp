/*
 * Drives the handling of window events by reporting drags and closes to the headless shell and
 * comparing the events sent to the interface. A dragged path counts as a prepared item when its
 * folder holds the sidecar written by drag_out::prepare; other paths are judged by their file
 * name. An enter sets or clears the drag_out_hover flag, later moves send a hover only while it is
 * set, and a drop or leave clears it. The closing test covers the tie between the main and the
 * library window.
 */
#include "app/window_events.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "drag_out/drag_out.h"
#include "util/files.h"

namespace mosk::app {
namespace app_window_events_test {

namespace fs = std::filesystem;
using platform::DragDropEvent;
using testing::Emitted;
using Kind = DragDropEvent::Kind;

// One reported drag event. Moves and leaves carry no paths, so what an enter found has to be
// remembered in the hover flag.
struct Step {
  Kind kind;
  std::vector<fs::path> paths;
  double x = 0;
  double y = 0;
};

// These helpers build the expected events. None of the payloads names the window that reported the
// drag.
Emitted hover(double x, double y) { return {"library:asset_hover", Json{{"x", x}, {"y", y}}}; }
Emitted hover_end() { return {"library:asset_hover_end", nullptr}; }
Emitted dropped(Json payload, double x, double y) {
  return {"library:asset_dropped", Json{{"payload", std::move(payload)}, {"x", x}, {"y", y}}};
}
Emitted board(const std::string& path, double x, double y) {
  return {"board:image_drop", Json{{"path", path}, {"x", x}, {"y", y}}};
}

class WindowEventsTest : public testing::AppFixture {
 protected:
  // Prepares three items, each in a folder of its own: a whole one, one whose payload is cut-off
  // JSON, which prepare accepts as it is, and one whose sidecar is then removed. Removing that
  // sidecar leaves the first item intact although both were made from the same payload. The folder
  // scans.png is there to show that an image name alone decides.
  WindowEventsTest() {
    root_ = drag_out::folder(shell_.runtime_dir(), temp_dir_);
    thumb_ = fs::path(drag_out::prepare(root_, "png bytes", kPayload, resource_dir_).thumb_path);
    bad_ = fs::path(drag_out::prepare(root_, "png bytes", "{\"kind\": ", resource_dir_).thumb_path);
    gone_ = fs::path(drag_out::prepare(root_, "png bytes", kPayload, resource_dir_).thumb_path);
    fs::remove(gone_.parent_path() / drag_out::kSidecarName);
    fs::create_directories(root() / "scans.png");
  }

  // Only builds the path. The photos and documents named in the cases are not created, so a board
  // drop does not depend on the file being there.
  fs::path file(const std::string& name) const { return root() / name; }

  // Written by the interface in any order; handed on with keys in byte order.
  static constexpr const char* kPayload = R"({"payload":{"title":"Tile","id":"c1"},"kind":"clip"})";
  // root_ is the folder of the prepared items, not to be confused with the fixture's root(), where
  // the ordinary files of the cases are placed.
  fs::path root_, thumb_, bad_, gone_;
};

TEST_F(WindowEventsTest, EventSequences) {
  const Json payload = {{"kind", "clip"}, {"payload", {{"id", "c1"}, {"title", "Tile"}}}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Emitted> events;
    bool hovering_after;
  };
  const std::string photo = file("photo.jpg").string();
  // Every drop sends hover_end first, even if nothing hovered, then one event per usable path in
  // the order of the paths; two paths into the same prepared folder give the item twice. For
  // ordinary files the last extension counts: a.b.Webp is an image, while .png and "photo." have
  // no extension to go by. Tiff files and projects send nothing here. A new enter without a
  // prepared item clears the flag without sending hover_end.
  const Case cases[] = {
      {"prepared thumbnail moved over and out",
       {{Kind::Enter, {thumb_}, 10.5, 20.25}, {Kind::Over, {}, 11, 21.125}, {Kind::Over, {}, 12, 22}, {Kind::Leave, {}}},
       {hover(10.5, 20.25), hover(11, 21.125), hover(12, 22), hover_end()},
       false},
      {"prepared thumbnail dropped",
       {{Kind::Enter, {thumb_}, 1, 2}, {Kind::Drop, {thumb_}, 30.75, 40}},
       {hover(1, 2), hover_end(), dropped(payload, 30.75, 40)},
       false},
      {"preview and sidecar lead to the same item",
       {{Kind::Drop, {thumb_.parent_path() / "preview.png", thumb_.parent_path() / "asset.moskasset.json"}, 5, 6}},
       {hover_end(), dropped(payload, 5, 6), dropped(payload, 5, 6)},
       false},
      {"ordinary images: no hover, one board drop each",
       {{Kind::Enter, {file("photo.jpg"), file("b.png")}, 1, 1},
        {Kind::Over, {}, 2, 2},
        {Kind::Drop, {file("photo.jpg"), file("b.png")}, 3, 4}},
       {hover_end(), board(photo, 3, 4), board(file("b.png").string(), 3, 4)},
       false},
      {"kinds by name, letter case ignored",
       {{Kind::Drop,
         {file("Report.PDF"), file("plan.tiff"), file("house.mosk"), file("notes.txt"), file("archive"), file(".png"),
          file("photo."), file("a.b.Webp"), file("scan.BMP"), file("anim.gif"), file("x.JPEG")},
         7,
         8}},
       {hover_end(), board(file("Report.PDF").string(), 7, 8), board(file("a.b.Webp").string(), 7, 8),
        board(file("scan.BMP").string(), 7, 8), board(file("anim.gif").string(), 7, 8),
        board(file("x.JPEG").string(), 7, 8)},
       false},
      {"prepared thumbnail and a photo dropped together, in path order",
       {{Kind::Drop, {thumb_, file("photo.jpg")}, 9, 9}},
       {hover_end(), dropped(payload, 9, 9), board(photo, 9, 9)},
       false},
      {"photo first, prepared thumbnail second still hovers",
       {{Kind::Enter, {file("photo.jpg"), thumb_}, 3, 3}, {Kind::Over, {}, 4, 4}},
       {hover(3, 3), hover(4, 4)},
       true},
      {"sidecar holding invalid JSON: hover as usual, drop gives nothing",
       {{Kind::Enter, {bad_}, 1, 1}, {Kind::Over, {}, 2, 2}, {Kind::Drop, {bad_}, 3, 3}},
       {hover(1, 1), hover(2, 2), hover_end()},
       false},
      {"a folder named like an image",
       {{Kind::Drop, {file("scans.png")}, 0, 0}},
       {hover_end(), board(file("scans.png").string(), 0, 0)},
       false},
      {"thumbnail whose sidecar was removed is an ordinary image",
       {{Kind::Enter, {gone_}, 1, 1}, {Kind::Over, {}, 2, 2}, {Kind::Drop, {gone_}, 3, 3}},
       {hover_end(), board(gone_.string(), 3, 3)},
       false},
      {"enter without files, then over",
       {{Kind::Enter, {}, 1, 1}, {Kind::Over, {}, 2, 2}},
       {},
       false},
      {"a later enter without a prepared file clears the flag",
       {{Kind::Enter, {thumb_}, 1, 1}, {Kind::Enter, {file("photo.jpg")}, 2, 2}, {Kind::Over, {}, 3, 3}},
       {hover(1, 1)},
       false},
      {"leave without a drag", {{Kind::Leave, {}}}, {hover_end()}, false},
      {"a path that is no UTF-8",
       {{Kind::Drop, {fs::path("/pictures/bild\xff.jpg")}, 1, 2}},
       {hover_end(), board("/pictures/bild\xef\xbf\xbd.jpg", 1, 2)},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One case ends with the flag still set, and a move at the start of a later case would then
    // send a hover. Events left over are thrown away for the same reason.
    states_.drag_out_hover.set(false);
    take_events();
    for (const auto& s : c.steps) shell_.report("library", DragDropEvent{s.kind, s.paths, s.x, s.y});
    EXPECT_EQ(take_events(), c.events);
    // The flag is checked besides the events because a wrong value would only show at the next
    // move.
    EXPECT_EQ(states_.drag_out_hover.get(), c.hovering_after);
  }
}

TEST_F(WindowEventsTest, EveryWindowReportsAlikeAndNoPayloadNamesIt) {
  // The flag stays set from one window to the next; this does no harm here, as an enter decides
  // afresh from its own paths.
  for (const char* window : {"main", "fonts", "library", "print-preview"}) {
    shell_.report(window, DragDropEvent{Kind::Enter, {thumb_}, 1, 2});
    EXPECT_EQ(take_events(), std::vector<Emitted>{hover(1, 2)}) << window;
  }
}

TEST_F(WindowEventsTest, ClosingTheMainWindowClosesTheLibraryWindow) {
  std::vector<std::string> close_requests;
  // Replaces the fixture's listener, so it has to call handle_window_event itself: without that
  // call closing the main window would not reach the library window. It notes the label first,
  // which puts an outer close before the one it sets off.
  shell_.set_window_event_listener([&](std::string_view window, const platform::WindowEvent& e) {
    if (std::holds_alternative<platform::CloseRequested>(e)) close_requests.emplace_back(window);
    handle_window_event(states_, shell_, window, e);
  });
  shell_.open_window("library");
  shell_.open_window("fonts");
  shell_.request_close("library");
  EXPECT_TRUE(shell_.has_window("main"));
  EXPECT_FALSE(shell_.has_window("library"));

  shell_.open_window("library");
  // The library window's close is requested from within the handling of this one, so its label
  // follows "main" in the list. The fonts window is not tied to the main window and stays open.
  shell_.request_close("main");
  EXPECT_FALSE(shell_.has_window("main"));
  EXPECT_FALSE(shell_.has_window("library"));
  EXPECT_TRUE(shell_.has_window("fonts"));
  // The library window's own close handling ran, and told the main window
  // (still open while its own close is handled) both times.
  EXPECT_EQ(close_requests, (std::vector<std::string>{"library", "main", "library"}));
  EXPECT_EQ(take_events(), (std::vector<testing::Emitted>{{"library:closed", nullptr}, {"library:closed", nullptr}}));

  shell_.open_window("main");
  // The three labels from before would otherwise still be in the list compared below.
  close_requests.clear();
  shell_.request_close("main");  // no library window: nothing else is asked
  EXPECT_EQ(close_requests, std::vector<std::string>{"main"});
}

TEST_F(WindowEventsTest, HeadlessShellRecordsTheNativeDragItIsAskedFor) {
  // The arguments are the window the drag starts from, the files it carries and the picture shown
  // under the pointer. The headless shell starts no drag; it keeps the request for drag_requests.
  shell_.start_drag({"library", {thumb_}, thumb_.parent_path() / "preview.png"});
  auto drags = shell_.drag_requests();
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].window, "library");
  EXPECT_EQ(drags[0].items, std::vector<fs::path>{thumb_});
  EXPECT_EQ(drags[0].image.filename(), "preview.png");
}

}  // namespace
}  // namespace mosk::app
