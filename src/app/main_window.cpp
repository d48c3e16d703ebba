/*
 * Restores the main window's last state over the configured defaults and writes it back on saving.
 * Both directions go through one JSON file in the configuration folder, and saving reads the old
 * file first.
 */
#include "app/main_window.h"

#include <algorithm>

#include "app/window_geometry.h"
#include "util/files.h"

namespace mosk::app {

namespace {

constexpr std::string_view kFileName = "main_window_state.json";

std::filesystem::path state_path(const platform::Shell& shell) { return shell.config_dir() / kFileName; }

}  // namespace

MainWindowState load_main_window_state(const platform::Shell& shell) {
  auto text = read_file(state_path(shell));
  if (!text) return {};
  try {
    return json::read_text<MainWindowState>(*text);
  } catch (const std::exception&) {
    return {};
  }
}

platform::WindowSpec main_window_spec(const config::AppContext& context, const platform::Shell& shell) {
  const config::WindowConfig& w = config::main_window(context.config);
  platform::WindowSpec spec;
  spec.label = w.label;
  spec.title = w.title;
  spec.page = "/" + w.url;
  spec.inner_size = {static_cast<double>(w.width), static_cast<double>(w.height)};
  spec.min_inner_size = std::pair<double, double>{w.min_width, w.min_height};
  spec.decorations = w.decorations;
  spec.file_drops = w.drag_drop_enabled;

  MainWindowState saved = load_main_window_state(shell);
  // Width and height count only as a pair; if either is missing or not positive, the configured
  // size stays. With a minimum of 800 x 600, a saved 500 x 900 becomes 800 x 900.
  if (saved.width && saved.height && *saved.width > 0 && *saved.height > 0)
    spec.inner_size = {std::max(*saved.width, double(w.min_width)), std::max(*saved.height, double(w.min_height))};
  if (saved.x && saved.y) spec.position = std::pair{*saved.x, *saved.y};
  spec.maximized = saved.maximized.value_or(false);
  return spec;
}

void save_main_window_state(const platform::Shell& shell) {
  auto m = shell.window_metrics("main");
  if (!m) return;
  // Starting from the stored state is what preserves the earlier size and position when the window
  // is maximized.
  MainWindowState state = load_main_window_state(shell);
  state.maximized = m->maximized;
  if (!m->maximized) {
    // Cleared first so that a value the capture leaves unset doesn't survive from the old file.
    state.width = state.height = state.x = state.y = std::nullopt;
    capture_into(*m, state);
  }
  write_geometry_text(state_path(shell), json::to_text(state));
}

}  // namespace mosk::app
