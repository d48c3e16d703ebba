/*
 * Sorts each window event by its kind: a close request saves geometry and ties the library window
 * to the main one, an ended page process is logged, and whatever remains is handled as a drag.
 * Dragged paths are looked up in the drag-out folder, where a prepared file has a JSON sidecar,
 * and become events for the interface. The hover flag in the shared states is all that links one
 * drag event to the next: Enter decides it, Over reads it, Leave and Drop clear it.
 */
#include "app/window_events.h"

#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "app/window_geometry.h"
#include "drag_out/drag_out.h"
#include "json/record.h"
#include "util/files.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::app {

namespace {

namespace fs = std::filesystem;
using platform::DragDropEvent;

constexpr std::string_view kBoardExtensions[] = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "pdf"};

Json position(double x, double y) { return Json{{"x", x}, {"y", y}}; }

// The sidecar's content as JSON; none when it cannot be read, is not UTF-8
// or is not JSON.
std::optional<Json> read_sidecar(const fs::path& sidecar) {
  std::string text;
  try {
    text = read_file_bytes(sidecar);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  // Checked before parsing, so a payload that is passed on is known to have come from valid UTF-8.
  if (!is_valid_utf8(text)) return std::nullopt;
  try {
    return json::parse(text);
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

// The extension of the last component, ASCII letters lowered: the text after
// its last "."; none for a name without a dot or whose only dot leads it.
std::optional<std::string> extension_of(const fs::path& path) {
  // Trailing slashes are cut first, so "/a/Photo.JPG/" still yields the name "Photo.JPG" and in
  // the end "jpg".
  std::string_view text = path.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  size_t slash = text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  // A dot at index 0 marks a hidden file, not an extension: ".png" gives none, while ".a.png"
  // gives "png".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !is_valid_utf8(ext)) return std::nullopt;
  std::string lower(ext);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lower;
}

// Goes by the name alone; the file is not opened. The list is in lower case and matches because
// extension_of has lowered the letters.
bool is_board_file(const fs::path& path) {
  auto ext = extension_of(path);
  if (!ext) return false;
  for (auto e : kBoardExtensions)
    if (*ext == e) return true;
  return false;
}

void on_drag(state::AppStates& states, platform::Shell& shell, const DragDropEvent& e) {
  const fs::path root = drag_out::folder(shell.runtime_dir(), shell.temp_dir());
  auto& hover = states.drag_out_hover;
  switch (e.kind) {
    case DragDropEvent::Kind::Enter: {
      bool carries = false;
      // One prepared file among the dragged paths is enough, so the search ends at the first
      // sidecar found.
      for (const auto& p : e.paths) {
        if (drag_out::sidecar_for(root, p)) {
          carries = true;
          break;
        }
      }
      // Set even when false, so that a flag left from an earlier drag cannot make this one emit
      // hover events.
      hover.set(carries);
      if (carries) shell.emit("library:asset_hover", position(e.x, e.y));
      return;
    }
    case DragDropEvent::Kind::Over:
      // Relies on the answer Enter stored instead of looking the paths up again on each move.
      if (hover.get()) shell.emit("library:asset_hover", position(e.x, e.y));
      return;
    case DragDropEvent::Kind::Leave:
      hover.set(false);
      shell.emit("library:asset_hover_end", nullptr);
      return;
    case DragDropEvent::Kind::Drop:
      hover.set(false);
      shell.emit("library:asset_hover_end", nullptr);
      for (const auto& p : e.paths) {
        // Each path is judged on its own, so one drop can emit several events. A path with a
        // sidecar never reaches the board test: a prepared PNG whose sidecar can't be read emits
        // nothing.
        if (auto sidecar = drag_out::sidecar_for(root, p)) {
          if (auto payload = read_sidecar(*sidecar))
            shell.emit("library:asset_dropped", Json{{"payload", std::move(*payload)}, {"x", e.x}, {"y", e.y}});
        } else if (is_board_file(p)) {
          shell.emit("board:image_drop", Json{{"path", path_text(p)}, {"x", e.x}, {"y", e.y}});
        }
      }
      return;
  }
}

}  // namespace

void handle_window_event(state::AppStates& states, platform::Shell& shell, std::string_view window,
                         const platform::WindowEvent& event) {
  try {
    if (std::holds_alternative<platform::CloseRequested>(event)) {
      if (window == "main") {
        save_main_window_state(shell);
        if (shell.has_window("library")) shell.request_close("library");
      } else if (window == window_label(AuxWindow::Fonts)) {
        save_on_close<AuxWindow::Fonts>(shell);
      } else if (window == window_label(AuxWindow::Preview)) {
        save_on_close<AuxWindow::Preview>(shell);
      } else if (window == window_label(AuxWindow::Library)) {
        save_on_close<AuxWindow::Library>(shell);
        if (shell.has_window("main")) shell.emit("library:closed", nullptr);
      }
      return;
    }
    if (const auto* ended = std::get_if<platform::WebProcessTerminated>(&event)) {
      if (window == preview_window::kLabel) {
        log_line("print_preview", preview_window::process_failure_text(*ended));
        return;
      }
      log_line("shell", "the page of window " + std::string(window) + " ended: " + ended->reason);
      return;
    }
    // The two other kinds have returned by now. std::get throws if the event is not a drag, and
    // the catch below absorbs that.
    on_drag(states, shell, std::get<DragDropEvent>(event));
  } catch (const std::exception&) {
    // A window event has no one to answer; what failed is dropped.
  }
}

}  // namespace mosk::app
