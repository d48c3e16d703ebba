/*
 * Does the file work for template folders, where a template's path is always its folder plus the
 * id and ".json". Paths come from folder or subfolder, which create what is missing, and are then
 * handed to the listing, reading, writing and removing routines.
 */
#include "templates/folder.h"

#include <system_error>

#include "util/files.h"

namespace mosk::templates {

namespace fs = std::filesystem;

fs::path folder(const platform::Shell& shell, std::string_view name) {
  return subfolder(shell.config_dir(), name);
}

fs::path subfolder(const fs::path& parent, std::string_view name) {
  fs::path dir = parent / name;
  if (std::error_code ec = create_private_dirs(dir)) throw std::system_error(ec, "create " + dir.string());
  return dir;
}

std::vector<records::FolderFile> read_folder(const fs::path& dir) {
  std::vector<records::FolderFile> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw std::system_error(ec, "read " + dir.string());
  // A failed increment turns the iterator into the end iterator and leaves the loop, so the check
  // after the loop is what reports it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw std::system_error(ec, "read " + dir.string());
    const fs::path& p = it->path();
    records::FolderFile f{p.filename().string(), std::nullopt};
    std::error_code type_ec;
    // The match is exact: "a.JSON" gets no text, nor does a file named just ".json", which has no
    // extension. If the type cannot be determined the entry is still listed, without text.
    if (p.extension() == ".json" && it->is_regular_file(type_ec)) f.text = read_file(p);
    out.push_back(std::move(f));
  }
  if (ec) throw std::system_error(ec, "read " + dir.string());
  return out;
}

// Appended as text, so an id with a dot keeps all of it: "a.b" becomes "a.b.json".
fs::path file_of(const fs::path& dir, std::string_view id) { return dir / (std::string(id) + ".json"); }

std::optional<std::string> read_template(const fs::path& dir, std::string_view id) {
  fs::path path = file_of(dir, id);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  return read_file_bytes(path);
}

void write_template(const fs::path& dir, std::string_view id, std::string_view text) {
  write_file_atomic(file_of(dir, id), text, FileAccess::Private);
}

void remove_template(const fs::path& dir, std::string_view id) {
  fs::path path = file_of(dir, id);
  std::error_code ec;
  // Looks at the link itself and not its target, so a dangling link is still removed.
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  // If the file vanishes after the check, remove returns false with no error set, and that counts
  // as done.
  if (!fs::remove(path, ec) && ec) throw std::system_error(ec, "remove " + path.string());
}

}  // namespace mosk::templates
