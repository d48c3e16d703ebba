#pragma once
// Where the auxiliary windows were and how large they were when last closed:
// one small JSON file per window in the configuration folder, written at the
// window's close request and read when the window is next created. Nothing
// about these files is ever reported: a load that fails gives a record with
// all four fields none, a save that fails is lost.
#include <filesystem>
#include <optional>
#include <string_view>

#include "json/record.h"
#include "platform/shell.h"
#include "util/files.h"

namespace mosk::app {

enum class AuxWindow { Fonts, Preview, Library };

// Client-area size and outer-frame position in logical pixels; each field on
// its own.
template <AuxWindow W>
struct Geometry {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const Geometry&) const = default;
};
using FontsGeometry = Geometry<AuxWindow::Fonts>;
using PreviewGeometry = Geometry<AuxWindow::Preview>;
using LibraryGeometry = Geometry<AuxWindow::Library>;

inline constexpr std::string_view geometry_record_name(AuxWindow w) {
  return w == AuxWindow::Fonts ? "FontsGeometry" : w == AuxWindow::Preview ? "PreviewGeometry" : "LibraryGeometry";
}
inline constexpr std::string_view geometry_file_name(AuxWindow w) {
  return w == AuxWindow::Fonts     ? "fonts_window_geometry.json"
         : w == AuxWindow::Preview ? "print_preview_geometry.json"
                                   : "library_window_geometry.json";
}
inline constexpr std::string_view window_label(AuxWindow w) {
  return w == AuxWindow::Fonts ? "fonts" : w == AuxWindow::Preview ? "print-preview" : "library";
}

template <AuxWindow W>
auto json_record(json::Tag<Geometry<W>>) {
  using G = Geometry<W>;
  return json::record<G>(geometry_record_name(W), json::field("width", &G::width), json::field("height", &G::height),
                         json::field("x", &G::x), json::field("y", &G::y));
}

// The window's file in the configuration folder.
std::filesystem::path geometry_path(const platform::Shell& shell, AuxWindow w);

// Capturing: sizes and position divided by the scale factor (1 when it can't
// be read); what can't be read stays none. No rounding. Fills any record
// with the four optional fields (the main window's state has them too).
template <class G>
void capture_into(const platform::WindowMetrics& m, G& g) {
  double scale = m.scale_factor.value_or(1.0);
  if (m.inner_size) {
    g.width = m.inner_size->first / scale;
    g.height = m.inner_size->second / scale;
  }
  if (m.outer_position) {
    g.x = m.outer_position->first / scale;
    g.y = m.outer_position->second / scale;
  }
}
template <AuxWindow W>
Geometry<W> capture_window_geometry(const platform::WindowMetrics& m) {
  Geometry<W> g;
  capture_into(m, g);
  return g;
}

// Replaces the file, with failures ignored.
void write_geometry_text(const std::filesystem::path& path, std::string_view text);

template <AuxWindow W>
Geometry<W> load_geometry(const platform::Shell& shell) {
  auto text = read_file(geometry_path(shell, W));
  if (!text) return {};
  try {
    return json::read_text<Geometry<W>>(*text);
  } catch (const std::exception&) {
    return {};
  }
}

template <AuxWindow W>
void save_geometry(const platform::Shell& shell, const Geometry<W>& g) {
  write_geometry_text(geometry_path(shell, W), json::to_text(g));
}

// The close handler's work: captures the window through the shell and saves
// it. What the shell can't measure is saved as none (null), a window it
// can't measure at all with all four fields null.
template <AuxWindow W>
void save_on_close(const platform::Shell& shell) {
  const auto m = shell.window_metrics(window_label(W)).value_or(platform::WindowMetrics{});
  save_geometry(shell, capture_window_geometry<W>(m));
}

}  // namespace mosk::app
