#include "app/window_geometry.h"

#include <fstream>
#include <sstream>

#include "util/files.h"

namespace mosk::app {

std::filesystem::path geometry_path(const platform::Shell& shell, AuxWindow w) {
  return shell.config_dir() / geometry_file_name(w);
}


void write_geometry_text(const std::filesystem::path& path, std::string_view text) {
  create_private_dirs(path.parent_path());
  try {
    write_file_atomic(path, text, FileAccess::Private);
  } catch (const std::exception&) {
    // lost: the next opening uses the older file or the defaults
  }
}

}  // namespace mosk::app
