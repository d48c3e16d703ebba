/*
 * Finds, creates, opens and migrates the library files, and moves the inbox's clippings into a
 * user's library. A path from library_db_path or inbox_db_path goes to open_library_file, which
 * returns a connection already at the current schema. The move relies on that: it copies whole
 * rows between two files of the same layout.
 */
#include "library/store.h"

#include <system_error>

#include "db/side_store.h"
#include "error/app_error.h"
#include "library/schema/filed_asset_categories_v4.h"
#include "util/files.h"
#include "util/plain_name.h"

// Generated from src/library/schema/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_library_schema();

namespace mosk::library {

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::filesystem::path file_in_library_folder(const std::filesystem::path& config_dir, std::string_view stem) {
  if (config_dir.empty()) throw AppError::invalid("cannot resolve app config dir: no configuration folder");
  return std::filesystem::absolute(config_dir / "library" / (std::string(stem) + ".db"));
}

}  // namespace

const std::vector<db::migrations::Step>& schema_steps() {
  // Built on the first call and kept, so the returned reference stays valid. Version 4 is supplied
  // as code; the other steps come from the embedded scripts.
  static const std::vector<db::migrations::Step> steps = db::script_steps(
      embedded_library_schema(), kSchemaVersion,
      {db::migrations::code_step(4, "remap_filed_asset_categories", schema::remap_filed_asset_categories_v4)});
  return steps;
}

void run_migrations(db::Connection& conn, const std::vector<db::migrations::Step>& steps) {
  db::check_and_migrate(conn, {kApplicationId, "library"}, steps);
}

std::filesystem::path library_db_path(const std::filesystem::path& config_dir, std::string_view name) {
  if (!is_plain_name(name)) throw AppError::invalid("library user id is not a plain file name: " + std::string(name));
  // The inbox is opened by its own opener only: a user of that name would
  // share its file and its clippings.
  if (name == kInboxName) throw AppError::invalid("library user id is reserved for the local inbox: " + std::string(name));
  return file_in_library_folder(config_dir, name);
}

std::filesystem::path inbox_db_path(const std::filesystem::path& config_dir) {
  return file_in_library_folder(config_dir, kInboxName);
}

db::Connection open_library_file(const std::filesystem::path& path) {
  std::error_code ec = create_private_dirs(path.parent_path());
  // Created before SQLite opens it, so that the file does not come into being with default
  // permissions.
  if (!ec) ec = create_private_file(path);
  if (ec) throw AppError::from(std::system_error(ec));
  db::Connection conn = db::Connection::open(path.string());
  conn.set_busy_timeout(kBusyTimeoutMs);
  run_migrations(conn);
  return conn;
}

int64_t move_inbox_clippings(db::Connection& user, db::Connection& inbox, const std::string& inbox_path) {
  if (inbox.query_int("SELECT COUNT(*) FROM pins") == 0) return 0;
  user.execute("ATTACH DATABASE ?1 AS inbox", inbox_path);
  int64_t moved = 0;
  try {
    db::Transaction tx(user);
    // SELECT * matches columns by position, which holds because both files went through the same
    // steps.
    user.exec("INSERT OR IGNORE INTO images SELECT * FROM inbox.images");
    // Skipped pins are not counted: of 5 open pins with 1 already held, 4 are moved.
    moved = user.execute(
        "INSERT OR IGNORE INTO pins SELECT * FROM inbox.pins WHERE consumed_at IS NULL AND dismissed_at IS NULL");
    // A pin skipped because the library already holds its cloud clip under
    // another id did not get in: its gallery rows would name no pin.
    user.exec(
        "INSERT OR IGNORE INTO pin_images SELECT * FROM inbox.pin_images WHERE pin_id IN"
        " (SELECT id FROM inbox.pins WHERE consumed_at IS NULL AND dismissed_at IS NULL)"
        " AND pin_id IN (SELECT id FROM main.pins)");
    user.exec("DELETE FROM inbox.pin_images; DELETE FROM inbox.pins; DELETE FROM inbox.images;");
    tx.commit();
  } catch (...) {
    // An error while detaching is swallowed so that the caller gets the one that stopped the move.
    // The transaction has ended by here, as SQLite will not detach a database still in use by one.
    try {
      user.exec("DETACH DATABASE inbox");
    } catch (...) {
    }
    throw;
  }
  user.exec("DETACH DATABASE inbox");
  return moved;
}

}  // namespace mosk::library
