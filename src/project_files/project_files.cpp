#include "project_files/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dispatch/data_url.h"
#include "project/hidden_tools.h"
#include "project/store.h"
#include "config/context.h"
#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "images/codec.h"
#include "images/resample.h"
#include "recent/cover.h"
#include "recent/store.h"
#include "util/ascii.h"
#include "util/bounded_files.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/time.h"

namespace mosk::project_files {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kThumbSide = 96;
constexpr int kThumbQuality = 75;

bool readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

constexpr std::string_view kProjectExtension = ".mosk";

// The journal files SQLite keeps beside a database.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// A safety copy is named "<file>.bak-v<version>" (backup_before_migrate).
constexpr std::string_view kSafetyCopyMark = ".bak-v";

bool ends_with_project_extension(std::string_view name) {
  return name.size() > kProjectExtension.size() && ascii_iends_with(name, kProjectExtension);
}

// A project file's name, or the name of its safety copy (backup_before_migrate):
// the file's name, ".bak-v" and the version.
bool is_project_or_safety_copy_name(std::string_view name) {
  if (ends_with_project_extension(name)) return true;
  const size_t mark = name.rfind(kSafetyCopyMark);
  if (mark == std::string_view::npos) return false;
  std::string_view version = name.substr(mark + kSafetyCopyMark.size());
  if (version.starts_with('-')) version.remove_prefix(1);
  return !version.empty() && version.find_first_not_of("0123456789") == std::string_view::npos &&
         ends_with_project_extension(name.substr(0, mark));
}

// What killed writers left in `folder`: the staged files of new files and
// save-as copies, and safety copies caught part-way.
size_t remove_stale_project_copies(const fs::path& folder) {
  return remove_stale_staged_of(folder, is_project_or_safety_copy_name);
}

void remove_with_companions(const std::string& path) {
  ::unlink(path.c_str());
  for (const char* suffix : kCompanionSuffixes) ::unlink((path + suffix).c_str());
}

[[noreturn]] void fail_errno() { throw std::system_error(errno, std::generic_category()); }

// Flushes a file that no connection holds open any more to disk. Throws
// std::system_error.
void sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno();
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw std::system_error(err, std::generic_category());
}

void sync_folder_of(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The safety copy of the database as `source` sees it, at `copy`, whole or
// not at all: written by SQLite into a new file under a temporary name
// beside it, flushed to disk and renamed over the name, so a kill part-way
// leaves an earlier copy or none, never a torn one, and a link at the name
// is replaced, never written through. Throws what copy_database throws, or
// std::system_error; nothing of the copy is left behind then.
void write_safety_copy(db::Connection& source, const std::string& copy) {
  // What a copy killed before its rename left beside the name.
  remove_stale_staged_files(copy);
  const std::string temp = temp_name_beside(copy).string();
  try {
    write_file_bytes(temp, "");  // a new, empty file: no link followed
    // Open to whom the file itself is open, as a copy of its bytes was.
    struct stat st {};
    if (::stat(source.path().c_str(), &st) == 0 && ::chmod(temp.c_str(), st.st_mode & 0777) != 0) fail_errno();
    db::copy_database(source, temp);
    sync_file(temp);
    if (::rename(temp.c_str(), copy.c_str()) != 0) fail_errno();
  } catch (...) {
    remove_with_companions(temp);
    throw;
  }
  sync_folder_of(copy);
}

}  // namespace

std::optional<std::string> replace_refusal(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::strerror(errno);
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  return "not a regular file";
}

std::optional<std::string> config_folder_refusal(const std::string& path, const fs::path& config_dir) {
  std::error_code ec;
  const fs::path config = fs::weakly_canonical(fs::absolute(config_dir, ec), ec);
  if (ec || config.empty()) return std::nullopt;
  const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(path), ec).parent_path(), ec);
  if (ec) return std::nullopt;
  const auto inside = path_components(folder.string()), root = path_components(config.string());
  if (inside.size() < root.size() || !std::equal(root.begin(), root.end(), inside.begin())) return std::nullopt;
  return "a project file cannot be written into the program's configuration folder: " + path;
}

StagedFile::StagedFile(const std::string& target) : target_(target), path_(temp_name_beside(target).string()) {
  // A write into this folder that was killed before its rename left its
  // staged file and journals behind; nothing else would ever remove them.
  remove_stale_staged_files(target);
  remove_stale_project_copies(fs::path(target).parent_path());
  remove_with_companions(path_);
}

StagedFile::~StagedFile() {
  if (!placed_) remove_with_companions(path_);
}

void StagedFile::place() {
  sync_file(path_);
  // A journal name too long for the folder is one no journal can have.
  for (const char* suffix : kCompanionSuffixes) {
    if (::unlink((target_ + suffix).c_str()) != 0 && errno != ENOENT && errno != ENAMETOOLONG) fail_errno();
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) fail_errno();
  placed_ = true;
  // The rename itself on disk: sync the folder that holds both names.
  sync_folder_of(target_);
}

void seed_new_project(db::Connection& conn, const std::string& project_name) {
  const std::string now = format_rfc3339(system_now());
  const std::string project_id = new_uuid(), file_id = new_uuid(), user_id = new_uuid(), scheme_id = new_uuid(),
                    presentation_id = new_uuid(), version_id = new_uuid();
  const std::string version = config::program_version();
  db::Transaction tx(conn);
  conn.execute(
      "INSERT INTO meta (key, value) VALUES ('schema_version', ?1), ('file_id', ?2), "
      "('app_version_created', ?3), ('app_version_modified', ?3), ('created_at', ?4), ('updated_at', ?4), "
      "('next_product_seq', '1'), ('active_presentation_id', ?5), ('active_scheme_id', ?6), "
      "('exact_rounding_since', ?4)",
      std::to_string(db::migrations::supported_version()), file_id, version, now, presentation_id, scheme_id);
  conn.execute("INSERT INTO local_user (id, display_name, created_at) VALUES (?1, 'Solo', ?2)", user_id, now);
  conn.execute(
      "INSERT INTO project (id, name, created_at, updated_at, updated_by) VALUES (?1, ?2, ?3, ?3, 'solo')",
      project_id, project_name, now);
  conn.execute(
      "INSERT INTO schemes (id, name, position, created_at, updated_at, updated_by) "
      "VALUES (?1, 'Default', 0.0, ?2, ?2, 'solo')",
      scheme_id, now);
  conn.execute(
      "INSERT INTO presentations (id, name, position, is_default, created_at, updated_at, updated_by) "
      "VALUES (?1, 'Default', 0.0, 1, ?2, ?2, 'solo')",
      presentation_id, now);
  conn.execute(
      "INSERT INTO versions (id, name, ordinal, status, presentation_id, created_at, updated_at, updated_by) "
      "VALUES (?1, 'V1', 1, 'current', ?2, ?3, ?3, 'solo')",
      version_id, presentation_id, now);
  conn.execute("INSERT INTO meta (key, value) VALUES ('active_version_id', ?1)", version_id);
  tx.commit();
}

void apply_project_language(db::Connection& conn, const std::optional<std::string>& language) {
  if (!language) return;
  const std::string& raw = *language;
  auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t b = 0, e = raw.size();
  while (b < e && is_space(raw[b])) ++b;
  while (e > b && is_space(raw[e - 1])) --e;
  std::string tag = raw.substr(b, e - b);
  if (tag.empty() || tag.size() > 16) return;
  for (unsigned char c : tag)
    if (!(std::isalnum(c) && c < 0x80) && c != '-') return;
  conn.execute("UPDATE project SET language = ?1", tag);
}

records::OpenedProject open_project_info(db::Connection& conn, const std::string& path) {
  records::OpenedProject out;
  out.path = path;
  out.project = json::to_value(project::read_project(conn));
  out.meta = json::to_value(project::read_project_meta(conn));
  out.read_only = false;
  out.file_schema_version = db::migrations::supported_version();
  out.app_supported_max = db::migrations::supported_version();
  // An unreadable list hides nothing: the file still opens.
  try {
    out.hidden_tools = project::hidden_tools::get_hidden_tools(conn);
  } catch (const db::SqliteError&) {
    out.hidden_tools.clear();
  }
  return out;
}

size_t remove_stale_copies_beside(const std::string& path) {
  return remove_stale_project_copies(fs::path(path).parent_path());
}

std::optional<std::string> backup_before_migrate(const std::string& path) {
  std::optional<db::Connection> conn;
  try {
    conn.emplace(db::Connection::open(path));
  } catch (const std::exception& e) {
    log_line("backup", std::string("could not peek schema: ") + e.what());
    return std::nullopt;
  }
  // Refused before anything of it is read, as open_conn would refuse it
  // next: the close would write what a log beside it holds into it.
  const db::FileLength length = db::refuse_short_file(*conn, path);
  // Nor is a log beside a longer file, whose pages are not known to fit
  // together yet, written into it on the way out.
  if (length == db::FileLength::Longer) db::keep_log_on_close(*conn);
  int64_t version = 0;
  try {
    version = conn->user_version();
  } catch (const std::exception& e) {
    log_line("backup", std::string("could not read user_version: ") + e.what());
    return std::nullopt;
  }
  // The version alone decides: the identity check comes after the copy,
  // and a file it refuses keeps its copy like any open that failed.
  const int supported = db::migrations::supported_version();
  if (version >= supported) return std::nullopt;
  // Its pages are checked once: here when it is copied, else by open_conn.
  if (length == db::FileLength::Longer) db::refuse_unfit_pages(*conn, path);
  std::string copy = path + std::string(kSafetyCopyMark) + std::to_string(version);
  try {
    write_safety_copy(*conn, copy);
  } catch (const std::exception& e) {
    const auto* os = dynamic_cast<const std::system_error*>(&e);
    // On a full disk the migration would stop part-way too, and no copy of
    // the file as it was would be left: it does not start.
    if (os && os->code() == std::errc::no_space_on_device) {
      // Nor is what a log beside the file holds written back into it on the
      // way out: that could stop part-way as well.
      db::keep_log_on_close(*conn);
      log_line("backup", std::string("copy failed: ") + e.what() + " \xE2\x80\x94 the file is left as it is");
      throw;
    }
    log_line("backup", std::string("copy failed: ") + e.what() + " \xE2\x80\x94 continuing without backup");
    return std::nullopt;
  }
  log_line("backup", "wrote " + copy + " (migrating v" + std::to_string(version) + " \xE2\x86\x92 v" +
                         std::to_string(supported) + ")");
  return copy;
}

std::optional<std::string> cover_thumb_data_url(db::Connection& conn) {
  try {
    auto bytes = recent::cover_image_bytes(conn);
    if (!bytes || bytes->empty()) return std::nullopt;
    images::Image img = images::decode(*bytes);
    if (img.width == 0 || img.height == 0) return std::nullopt;
    // Cover the square, keeping the aspect ratio, and take its centre. Only
    // the centre is computed: a 1 x 100,000 picture covers 96 x 9,600,000
    // pixels, which are never made (nor wrap around 32 bits when taller).
    double scale = std::max(double(kThumbSide) / img.width, double(kThumbSide) / img.height);
    uint64_t w = std::max<uint64_t>(kThumbSide, uint64_t(std::llround(img.width * scale)));
    uint64_t h = std::max<uint64_t>(kThumbSide, uint64_t(std::llround(img.height * scale)));
    std::vector<uint8_t> rgb = img.to_rgb();
    const images::PixelWindow centre{(w - kThumbSide) / 2, (h - kThumbSide) / 2, kThumbSide, kThumbSide};
    std::vector<uint8_t> crop =
        images::resize_lanczos3_window(rgb.data(), img.width, img.height, images::kRgb, w, h, centre);
    if (crop.size() != size_t(kThumbSide) * kThumbSide * images::kRgb) return std::nullopt;
    auto jpeg = images::encode_jpeg_rgb(crop.data(), kThumbSide, kThumbSide, kThumbQuality);
    return dispatch::data_url::make("image/jpeg",
                                    std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

size_t remove_stale_copies_beside_recent(const fs::path& config_dir) {
  std::vector<fs::path> folders;
  try {
    for (const auto& entry : recent::list_entries(config_dir)) {
      fs::path folder = fs::path(entry.path).parent_path();
      if (folder.is_absolute() && std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
    }
  } catch (const std::exception&) {
    return 0;  // no readable list: nothing to look at
  }
  size_t removed = 0;
  for (const auto& folder : folders) removed += remove_stale_project_copies(folder);
  return removed;
}

PathState classify_path(const std::string& path) {
  if (readable(path)) return PathState::Present;
  auto parts = path_components(path);
  if (path.empty() || path.front() != '/' || parts.empty()) return PathState::Missing;
  // The folder that appears and disappears with a drive: the top-level
  // folder, or the mount folder of removable media.
  size_t depth = 1;
  if (parts.size() > 1 && (parts[0] == "media" || parts[0] == "mnt")) depth = 2;
  if (parts.size() > 3 && parts[0] == "run" && parts[1] == "media") depth = 4;
  if (depth >= parts.size()) depth = parts.size() - 1;  // never the file itself
  if (depth == 0) return PathState::Missing;
  std::string root;
  for (size_t i = 0; i < depth; ++i) root += "/" + parts[i];
  return readable(root) ? PathState::Missing : PathState::Unreachable;
}

}  // namespace mosk::project_files
