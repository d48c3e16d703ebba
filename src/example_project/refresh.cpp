/*
 * Walks the example entries of the recent list and replaces untouched older copies with the
 * installed example. refresh_one decides what happens to a single copy, refresh_all gathers the
 * outcomes, and refresh_copy_entry updates the list's facts after a replacement. Each copy keeps
 * its path and file_id when it is replaced.
 */
#include "example_project/refresh.h"

#include <cstdio>
#include <system_error>

#include "db/project_conn.h"
#include "error/app_error.h"
#include "example_project/example.h"
#include "example_project/untouched.h"
#include "facts/facts.h"
#include "project/store.h"
#include "project_files/project_files.h"
#include "recent/store.h"
#include "util/bounded_files.h"
#include "util/files.h"

namespace mosk::example_project {

namespace fs = std::filesystem;

namespace {

enum class Outcome { Skip, Current, Refreshed, Newer };

Outcome refresh_one(const std::string& path, const ExampleLookup& lookup) {
  std::error_code ec;
  if (check_regular_file(path)) return Outcome::Skip;
  std::string lang;
  int64_t copy_version = 0;
  bool untouched = false;
  std::optional<std::string> file_id;
  {
    // The scope ends this connection before the -wal check and the replacement below, so neither
    // meets a file still held open here.
    db::Connection copy = open_copy(path);
    if (!project::is_example(copy)) return Outcome::Skip;
    lang = content_language(copy);
    copy_version = example_version(copy);
    untouched = is_untouched(copy);
    file_id = meta_value(copy, "file_id");
  }
  auto installed = lookup(lang);
  if (!installed) return Outcome::Skip;
  int64_t installed_version = 0;
  {
    db::Connection source = db::Connection::open(installed->string(), db::Connection::Mode::ReadOnly);
    installed_version = example_version(source);
  }
  // With version 3 installed, copies at 3 or 4 are current; a copy at 2 is replaced if it is
  // untouched and has no -wal file, and is otherwise Newer.
  if (copy_version >= installed_version) return Outcome::Current;
  // A write-ahead log beside the copy holds changes the file does not show yet.
  if (untouched && !fs::exists(fs::symlink_status(path + "-wal", ec))) {
    replace_copy(*installed, path, file_id);
    return Outcome::Refreshed;
  }
  return Outcome::Newer;
}

// One line on standard error, untagged, written in one piece.
void log_skipped(const std::string& path, const std::string& why) {
  std::string line = "example refresh skipped " + path + ": " + why;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string error_text(const std::exception& e) {
  // Lower-layer errors are converted first, so the log shows the display text of the matching
  // AppError.
  if (auto app = app_error_from(e)) return app->message();
  return e.what();
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (a == b || same_path(a, b)) return true;
  std::error_code ec_a, ec_b;
  // weakly_canonical also accepts paths whose last parts do not exist, so two spellings of a
  // missing file can still match.
  const fs::path ca = fs::weakly_canonical(a, ec_a), cb = fs::weakly_canonical(b, ec_b);
  if (!ec_a && !ec_b && ca == cb) return true;
  std::error_code ec;
  // Catches what the path text cannot show, such as two hard links to one file; an error counts as
  // different.
  return fs::equivalent(a, b, ec) && !ec;
}

void refresh_copy_entry(const fs::path& recent_path, const std::string& path, Timestamp now) noexcept {
  try {
    // The file is checked and migrated before its facts are read. The catch-all below keeps the
    // noexcept promise: an escaping exception would end the program.
    db::Connection conn = db::open_conn(path);
    db::migrations::check_file_and_migrate(conn, path);
    project_facts::refresh_entry_facts(recent_path, conn, path, now);
  } catch (...) {
  }
}

ExampleRefreshReport refresh_all(const fs::path& recent_path, const ExampleLookup& lookup,
                                 const std::optional<std::string>& leave_out, const Clock& clock) {
  const auto entries = recent::load_entries(recent_path);
  ExampleRefreshReport report;
  std::vector<std::string> newer;
  bool some_current = false;
  for (const auto& entry : entries) {
    if (!entry.is_example) continue;
    // The open project is never touched, under whatever spelling it is listed.
    if (leave_out && same_file(entry.path, *leave_out)) continue;
    try {
      switch (refresh_one(entry.path, lookup)) {
        case Outcome::Skip:
          break;
        case Outcome::Current:
          some_current = true;
          break;
        case Outcome::Refreshed:
          refresh_copy_entry(recent_path, entry.path, clock());
          report.refreshed.push_back(entry.path);
          some_current = true;
          break;
        case Outcome::Newer:
          newer.push_back(entry.path);
          break;
      }
    } catch (const std::exception& e) {
      log_skipped(entry.path, error_text(e));
    }
  }
  // One current or refreshed copy is enough to drop the list: with one Newer and one Refreshed
  // entry, only `refreshed` is filled.
  if (!some_current) report.newer_available = std::move(newer);
  return report;
}

}  // namespace mosk::example_project
