/*
 * Opens a marked SQLite store and brings its schema up to date from a list of steps. script_steps
 * builds that list from embedded scripts and code steps, and open_side_store passes it to
 * check_and_migrate once the file exists and the connection is open. The length of the list
 * doubles as the newest schema version accepted, so the list has to hold one step per version, in
 * order.
 */
#include "db/side_store.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#include "error/app_error.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::db {

namespace {

// Takes the id unsigned, so a negative application_id prints as its bit pattern: -1 gives
// FFFFFFFF, and 10 is padded to 0000000A.
std::string hex_id(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

}  // namespace

void check_and_migrate(Connection& conn, const SideStore& store, const std::vector<migrations::Step>& steps) {
  const auto id = static_cast<int32_t>(conn.query_int("PRAGMA application_id"));
  const std::string label(store.label);
  const int supported = static_cast<int>(steps.size());
  if (id != 0 && id != store.application_id) {
    throw AppError::invalid("not a Mosk " + label + " DB (application_id 0x" + hex_id(static_cast<uint32_t>(id)) +
                            ", expected 0x" + hex_id(static_cast<uint32_t>(store.application_id)) + ")");
  }
  // An unmarked file counts as version 0 whatever its user_version says. With 7 in it, the file
  // passes both refusals below and the 7 is overwritten with 0.
  const int64_t version = id == 0 ? 0 : conn.query_int("PRAGMA user_version");
  if (version > supported) {
    throw AppError::invalid(label + " DB schema " + std::to_string(version) +
                            " is newer than this build supports (" + std::to_string(supported) + ")");
  }
  // Only another tool writes a negative version; it names no schema we know,
  // so the file is refused untouched, as a newer one is.
  if (version < 0) {
    throw AppError::invalid(label + " DB schema " + std::to_string(version) +
                            " is not a schema this build supports (0 to " + std::to_string(supported) + ")");
  }
  if (id == 0) {
    // A file just created, or a database nobody marked: it becomes ours.
    conn.exec("PRAGMA application_id = " + std::to_string(store.application_id));
    conn.exec("PRAGMA user_version = 0");
  }
  migrations::run_steps(conn, steps, supported);
}

Connection open_side_store(const std::filesystem::path& path, const SideStore& store,
                           const std::vector<migrations::Step>& steps, std::string_view log_tag) {
  std::error_code ec = create_private_dirs(path.parent_path());
  // Made before SQLite opens the path, since SQLite would otherwise create the missing file with
  // its own default permissions.
  if (!ec) ec = create_private_file(path);
  if (ec) throw AppError::from(std::system_error(ec));
  Connection conn = Connection::open(path.string());
  // Set before the check, so that its queries and the migration wait for a busy file too.
  conn.set_busy_timeout(5000);
  check_and_migrate(conn, store, steps);
  // The size serves the log line alone: a failure to read it is logged as 0 bytes and does not
  // fail the opening.
  const auto size = std::filesystem::file_size(path, ec);
  log_line(log_tag, "opened " + path.string() + " (" + std::to_string(ec ? 0 : size) + " bytes)");
  return conn;
}

std::vector<migrations::Step> script_steps(const EmbeddedFiles& files, int count) {
  return script_steps(files, count, {});
}

std::vector<migrations::Step> script_steps(const EmbeddedFiles& files, int count,
                                           const std::vector<migrations::Step>& code_steps) {
  std::vector<migrations::Step> steps;
  for (int version = 1; version <= count; ++version) {
    // A code step wins over a script of the same version, which then needs no script at all.
    auto code = std::find_if(code_steps.begin(), code_steps.end(),
                             [&](const migrations::Step& s) { return s.version == version; });
    if (code != code_steps.end()) {
      steps.push_back(*code);
      continue;
    }
    // The underscore keeps versions apart: "v1_" does not match a name that starts with "v10_".
    const std::string prefix = "v" + std::to_string(version) + "_";
    const migrations::Step* found = nullptr;
    for (const auto& [name, text] : files) {
      if (!name.starts_with(prefix) || !name.ends_with(".sql")) continue;
      migrations::Step& s = steps.emplace_back();
      s.version = version;
      s.kind = migrations::Step::Kind::Sql;
      s.name = std::string(name);
      s.sql = text;
      found = &s;
      break;
    }
    // A gap would make the list shorter than `count` and so lower the version check_and_migrate
    // supports.
    if (!found) throw std::logic_error("no schema script for version " + std::to_string(version));
  }
  return steps;
}

}  // namespace mosk::db
