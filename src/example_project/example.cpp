/*
 * Finds the installed example for a language, reads the markers of an example file, and makes or
 * replaces the user's copies. Both ways of copying prepare a second file beside the target, make
 * it writable, settle its file_id and then rename it into place. The readers of language and
 * version turn missing or unreadable values into defaults, so their callers need no error path.
 */
#include "example_project/example.h"

#include <charconv>
#include <system_error>

#include "project_files/project_files.h"
#include "util/ids.h"

namespace mosk::example_project {

namespace fs = std::filesystem;

std::string_view map_language(std::string_view lang) {
  for (std::string_view known : kLanguages) {
    // Returns the constant, not the argument, so the view stays valid after the caller's string is
    // gone.
    if (lang == known) return known;
  }
  return "en";
}

std::string installed_file_name(std::string_view lang) {
  return "villa-solberg." + std::string(map_language(lang)) + ".mosk";
}

std::optional<fs::path> installed_example_path(const fs::path& resource_dir, std::string_view lang) {
  // An empty folder would leave a relative path, looked up in the current directory.
  if (resource_dir.empty()) return std::nullopt;
  fs::path path = resource_dir / kFolderName / installed_file_name(lang);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::string> meta_value(db::Connection& conn, std::string_view key) {
  try {
    return conn.query_opt_text("SELECT value FROM meta WHERE key = ?1", key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string content_language(db::Connection& conn) {
  try {
    if (auto lang = conn.query_opt_text("SELECT language FROM project LIMIT 1")) return *lang;
  } catch (const std::exception&) {
  }
  return "en";
}

std::optional<int64_t> parse_i64(std::string_view text) {
  // from_chars takes a leading minus but no plus, so one plus is dropped here: "+5" gives 5, "++5"
  // gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets ec, and trailing text as in "12a" leaves `end` short of the text's end; both
  // give none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int64_t example_version(db::Connection& conn) {
  auto text = meta_value(conn, "example_version");
  if (!text) return 1;
  return parse_i64(*text).value_or(1);
}

db::Connection open_copy(const fs::path& path) { return db::Connection::open(path.string()); }

db::Connection open_to_peek(const fs::path& path) {
  const std::string text = path.string();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(text + "-wal", ec)) || fs::exists(fs::symlink_status(text + "-shm", ec)))
    return db::Connection::open(text, db::Connection::Mode::ReadOnly);
  return db::Connection::open_immutable(text);
}

namespace {

void set_file_id(const fs::path& file, const std::string& file_id) {
  db::Connection conn = open_copy(file);
  conn.execute("UPDATE meta SET value = ?1 WHERE key = 'file_id'", file_id);
}

// An installed file may be read-only; the copy is the user's to write.
void make_writable(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace

fs::path create_copy(const fs::path& source, const fs::path& folder) {
  fs::create_directories(folder);
  fs::path target;
  for (int n = 1;; ++n) {
    std::string name(kCopyStem);
    if (n > 1) name += " " + std::to_string(n);
    target = folder / (name + ".mosk");
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as taken. With the
    // plain name and "2" in use, the copy gets "3".
    if (!fs::exists(fs::symlink_status(target, ec))) break;
  }
  // Staged beside the target and renamed once whole and given its own id: a
  // kill meanwhile leaves no torn file, and no copy sharing the installed
  // file's id, under a normal name.
  project_files::StagedFile staged(target.string());
  fs::copy_file(source, staged.path(), fs::copy_options::overwrite_existing);
  // Must come before set_file_id, which writes to the file.
  make_writable(staged.path());
  set_file_id(staged.path(), new_uuid());
  staged.place();
  return target;
}

void replace_copy(const fs::path& source, const fs::path& copy, const std::optional<std::string>& file_id) {
  fs::path temp = copy;
  // a.mosk gives a.mosk-example-new in the same folder, so the rename below need not cross file
  // systems.
  temp.replace_extension("mosk-example-new");
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
  make_writable(temp);
  std::error_code ec;
  if (file_id) {
    try {
      set_file_id(temp, *file_id);
    } catch (...) {
      fs::remove(temp, ec);
      throw;
    }
  }
  fs::rename(temp, copy, ec);
  if (ec) {
    // A second error code, so that the removal does not overwrite the rename's error thrown below.
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw fs::filesystem_error("replace example copy", temp, copy, ec);
  }
}

}  // namespace mosk::example_project
