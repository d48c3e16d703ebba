#pragma once
// The library files: "<config>/library/local-inbox.db", the clippings caught
// while nobody is signed in, and "<config>/library/<user id>.db", one per
// user who signed in on this machine. Both carry the same schema: "MOSL" in
// application_id and the schema version (0 to 8) in user_version. Version 4
// is a code step (the free-text categories of filed assets mapped onto the
// built-in slugs); the others are the scripts in schema/.
//
// Everything here works on connections handed in; the slots that own them
// and their locks are user_library.h's.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"

namespace mosk::library {

// "MOSL" read as a big-endian 32-bit integer.
inline constexpr int32_t kApplicationId = 0x4D4F534C;
inline constexpr int kSchemaVersion = 8;
// The inbox's file stem; no user library may take it.
inline constexpr std::string_view kInboxName = "local-inbox";

// The eight steps, version 1 first.
const std::vector<db::migrations::Step>& schema_steps();

// Checks the file's identity and brings it to version 8 (db::check_and_migrate:
// an unmarked file is stamped; another program's file, a newer or a negative
// version is refused with AppError Invalid before anything is written; each
// version in a savepoint of its own). `steps` is replaceable for tests.
void run_migrations(db::Connection& conn, const std::vector<db::migrations::Step>& steps = schema_steps());

// "<config_dir>/library/<name>.db", absolute; nothing is created. The name is
// used as one file name: empty, ".", "..", a name holding "/", "\" or NUL, and
// the inbox's own name are refused with AppError Invalid, as is an empty
// configuration folder ("cannot resolve app config dir: ...").
std::filesystem::path library_db_path(const std::filesystem::path& config_dir, std::string_view name);
// "<config_dir>/library/local-inbox.db", absolute.
std::filesystem::path inbox_db_path(const std::filesystem::path& config_dir);

// Creates the folder (the user's alone) and the file when missing, opens it
// read-write with a 5 s busy timeout and migrates it. AppError Io for the
// folder or file, Sqlite or Invalid from opening and migrating.
db::Connection open_library_file(const std::filesystem::path& path);

// Moves the inbox's clippings into the user's library, all or nothing:
// every inbox image, the open pins (neither consumed nor dismissed) whose id
// and cloud clip id the library does not hold yet, and the gallery rows of
// the pins that got in; then empties the inbox (consumed and dismissed pins
// are dropped with it). The inbox is attached to `user` as "inbox" for the
// move and detached afterwards, also after a failure, which leaves both
// files unchanged. Returns the number of pins moved; an inbox without pins
// is left alone (nothing is attached) and gives 0.
// REQUIRES: the caller holds both slots; `inbox_path` is the inbox's file.
int64_t move_inbox_clippings(db::Connection& user, db::Connection& inbox, const std::string& inbox_path);

}  // namespace mosk::library
