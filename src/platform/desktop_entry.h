#pragma once
// Registration of a URL scheme with a freedesktop desktop: a desktop entry
// that names the program as handler of x-scheme-handler/SCHEME, made the
// user's default with `xdg-mime default`, and the program's icon in the
// user's icon theme folder, which the entry names.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::platform {

struct SchemeRegistration {
  std::filesystem::path applications_dir;  // where the desktop entry is written
  std::filesystem::path executable;        // the program the desktop starts
  std::string desktop_file_name;           // e.g. "app.mosk.zozorud.desktop"
  std::string xdg_mime = "xdg-mime";       // looked up in PATH
  // The icon, an SVG written as "<entry name>.svg" into `icons_dir`; without
  // its bytes no icon is written and the entry names none.
  std::filesystem::path icons_dir;
  std::string icon_svg;
};

// $XDG_DATA_HOME/applications, or ~/.local/share/applications.
std::filesystem::path default_applications_dir();
// The scalable application icons of the user's fallback theme:
// $XDG_DATA_HOME/icons/hicolor/scalable/apps, or under ~/.local/share.
std::filesystem::path default_icons_dir();

// The desktop entry's text. The program path is an Exec argument by the
// entry rules: quoted only when it holds a reserved character (so the simple
// launchers that split the line at spaces can run it), then escaped as a
// string value. `icon` empty: no Icon key.
std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme,
                               std::string_view icon = {});

// Writes the entry and runs xdg-mime. Returns the reasons of the steps that
// failed (empty on success); never throws.
std::vector<std::string> register_scheme(const SchemeRegistration& reg, std::string_view scheme);

}  // namespace mosk::platform
