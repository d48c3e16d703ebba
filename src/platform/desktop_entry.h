#pragma once
// Registration of a URL scheme with a freedesktop desktop: a desktop entry
// that names the program as handler of x-scheme-handler/SCHEME, made the
// user's default with `xdg-mime default`.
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
};

// $XDG_DATA_HOME/applications, or ~/.local/share/applications.
std::filesystem::path default_applications_dir();

// The desktop entry's text; the program path is quoted by the entry rules.
std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme);

// Writes the entry and runs xdg-mime. Returns the reasons of the steps that
// failed (empty on success); never throws.
std::vector<std::string> register_scheme(const SchemeRegistration& reg, std::string_view scheme);

}  // namespace mosk::platform
