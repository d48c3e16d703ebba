#include "project_files/commands.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "facts/facts.h"
#include "images/cutout/jobs.h"
#include "json/record.h"
#include "project/legacy_migrations.h"
#include "project/recent_hook.h"
#include "project_files/project_files.h"
#include "spaces/room_codes/ref_codes.h"
#include "state/project_access.h"
#include "templates/project_templates.h"
#include "util/files.h"

namespace mosk::project_files {

namespace fs = std::filesystem;

namespace {


constexpr const char* kSameFileText = "Save As target is the same file. Edits are auto-saved on every change.";
constexpr const char* kJournalText = "Save As target is a journal file of the open project.";

void refuse_if_open(state::AppState& state) {
  if (auto open = state::current_path(state)) throw AppError::already_open(*open);
}

void refuse_config_folder(dispatch::Ctx& ctx, const std::string& path) {
  if (auto refusal = config_folder_refusal(path, ctx.shell.config_dir())) throw AppError::invalid(*refusal);
}

// The open file's own journal files (under this or another spelling): a
// copy renamed over one would be taken for the open file's journal.
bool is_open_files_journal(const std::string& target, const std::string& open_path) {
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string journal = open_path + suffix;
    if (same_path(target, journal)) return true;
    if (fs::exists(target, ec) && fs::equivalent(target, journal, ec)) return true;
  }
  return false;
}

// Starts the background check of the stored cut-outs of an opened file.
// The path as the project slot holds it: the recheck compares it with the
// open project's before each write.
void spawn_cutout_recheck(dispatch::Ctx& ctx, const std::string& path) {
  cutout::start_recheck(ctx, state::current_path(ctx.states.app).value_or(path));
}

struct Opened {
  db::Connection conn;
  records::OpenedProject info;
};

// Opens an existing project file: identity check and migration, then the
// repairs (unless `repairs` is false); a file newer than this build opens
// read-only without either.
Opened open_existing(dispatch::Ctx& ctx, const std::string& path, bool repairs = true) {
  db::Connection conn = db::open_conn(path);
  std::optional<int32_t> too_new;
  try {
    db::migrations::check_file_and_migrate(conn, path);
  } catch (const AppError& e) {
    if (e.kind() != AppError::Kind::SchemaTooNew) throw;
    too_new = e.found();
  }
  if (too_new) {
    db::enter_read_only(conn, path);
  } else if (repairs) {
    project::run_repairs_on_open(conn);
  }
  records::OpenedProject info = open_project_info(conn, path);
  if (too_new) {
    info.read_only = true;
    info.read_only_reason = "schema_too_new";
    info.file_schema_version = *too_new;
    ctx.shell.emit("mosk:schema-too-new", Json{{"fileSchemaVersion", *too_new},
                                              {"appSupportedMax", db::migrations::supported_version()}});
  }
  return {std::move(conn), std::move(info)};
}

// Installs the connection and tells the recent-projects list.
Json install_and_record(dispatch::Ctx& ctx, Opened opened,
                        project_facts::EntryFactsNow facts = project_facts::EntryFactsNow::Capture) {
  auto thumb = cover_thumb_data_url(opened.conn);
  const std::string path = opened.info.path;
  const std::string name = opened.info.project.at("name").get<std::string>();
  Json reply = json::to_value(opened.info);
  state::install_project(ctx.states.app, path, std::move(opened.conn));
  project_facts::record_opened(ctx.states.app, ctx.shell, path, name, std::move(thumb), ctx.clock(), facts);
  return reply;
}

// Migrations, seed and language of a new file. Nobody can use the file
// before it is complete, so in WAL mode its build does not wait for the disk
// at every step; one checkpoint at full durability then puts it all on disk.
// `fill` adds what a new file starts with beyond the seed.
void build_new_file(db::Connection& conn, const std::string& name, const std::optional<std::string>& language,
                    const std::function<void(db::Connection&)>& fill = {}) {
  const bool wal = conn.query_text("PRAGMA journal_mode") == "wal";
  const int64_t synchronous = conn.query_int("PRAGMA synchronous");
  if (wal) conn.exec("PRAGMA synchronous = OFF");
  db::migrations::migrate_to_current(conn);
  seed_new_project(conn, name);
  apply_project_language(conn, language);
  if (fill) fill(conn);
  if (!wal) return;
  conn.exec("PRAGMA synchronous = " + std::to_string(synchronous));
  auto checkpoint = conn.prepare_uncached("PRAGMA wal_checkpoint(FULL)");
  checkpoint.step();
  if (checkpoint.get_int(0) != 0) throw AppError::io_other("the new file could not be written to disk");
}

Json file_current_path(const dispatch::Args&, dispatch::Ctx& ctx) {
  auto path = state::current_path(ctx.states.app);
  return path ? Json(*path) : Json(nullptr);
}

Json file_close(const dispatch::Args&, dispatch::Ctx& ctx) {
  if (auto path = state::current_path(ctx.states.app))
    project_facts::refresh_recent_entry(ctx.states.app, ctx.shell, *path, ctx.clock());
  state::close_project(ctx.states.app);
  return nullptr;
}

[[noreturn]] void refuse_missing(dispatch::Ctx& ctx, const std::string& path) {
  project::recent_hook::forget_missing(ctx.shell, path);
  throw AppError::invalid("file not found: " + path);
}

Json file_open(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const std::string given = args.get<std::string>("path");
  // The file is looked for first. A text that names no file (empty, holding
  // a NUL, or SQLite's in-memory name) is not found, like a path with
  // nothing behind it.
  if (given.empty() || given == ":memory:" || given.find('\0') != std::string::npos) refuse_missing(ctx, given);
  const std::string path = dispatch::project_file_path(given).text();
  // An open project refuses only at the install: the file named is checked,
  // saved aside and brought up to date all the same.
  switch (classify_path(path)) {
    case PathState::Present:
      break;
    case PathState::Missing:
      refuse_missing(ctx, path);
    case PathState::Unreachable:
      throw AppError::path_unreachable(path);
  }
  auto backup = backup_before_migrate(path);
  Opened opened = open_existing(ctx, path);  // a failure keeps the safety copy
  const bool writable = !opened.info.read_only;
  Json reply = install_and_record(ctx, std::move(opened));
  if (backup) {
    std::error_code ec;
    fs::remove(*backup, ec);
  }
  if (writable) spawn_cutout_recheck(ctx, path);
  return reply;
}

// The file is built under a temporary name beside the target and renamed
// over it only when complete: a failure or a kill part-way leaves the old
// file (or nothing) at the path, never a file that cannot be opened.
Json create_and_open(dispatch::Ctx& ctx, const std::string& path, const std::string& name,
                     const std::optional<std::string>& language,
                     const std::function<void(db::Connection&)>& fill = {},
                     project_facts::EntryFactsNow facts = project_facts::EntryFactsNow::Capture) {
  refuse_config_folder(ctx, path);
  if (auto refusal = replace_refusal(path)) throw AppError::invalid("could not replace existing file: " + *refusal);
  StagedFile staged(path);
  {
    db::Connection conn = db::open_conn(staged.path());
    db::init_new_project_file(conn, staged.path());
    build_new_file(conn, name, language, fill);
  }  // closed: the write-ahead log is folded in and removed
  try {
    staged.place();
  } catch (const std::system_error& e) {
    throw AppError::invalid("could not replace existing file: " + e.code().message());
  }
  db::Connection conn = db::open_conn(path);
  records::OpenedProject info = open_project_info(conn, path);
  return install_and_record(ctx, Opened{std::move(conn), std::move(info)}, facts);
}

Json file_new(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const std::string path = dispatch::project_file_path(args.get<std::string>("path")).text();
  const auto name = args.get<std::string>("name");
  const auto language = args.get_opt<std::string>("language");
  // Before anything is touched: with a project open (the path may well be
  // the open file itself) nothing on disk changes.
  refuse_if_open(ctx.states.app);
  return create_and_open(ctx, path, name, language);
}

// Everything that can refuse (the name, an open project, the reference
// format, the template) is settled before the disk is touched, so a bad
// template id leaves the file at `path` as it was. The template's products
// go in with the seed, in one transaction of the staged file.
Json file_new_from_template(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const std::string path = dispatch::project_file_path(args.get<std::string>("path")).text();
  const auto raw_name = args.get<std::string>("projectName");
  const auto template_id = args.get<std::string>("templateId");
  const auto language = args.get_opt<std::string>("language");
  const auto ref_format = args.get_opt<records::RefFormat>("refFormat");
  const std::string name = rules::require_name(raw_name, "project name cannot be empty");
  refuse_if_open(ctx.states.app);
  if (ref_format) ref_codes::validate_ref_format(*ref_format);
  const std::optional<records::Template> chosen = templates::resolve_for_new_project(ctx.shell, template_id);
  const std::string now = format_rfc3339(ctx.clock());
  return create_and_open(
      ctx, path, name, language,
      [&](db::Connection& conn) {
        db::Transaction tx(conn);
        if (ref_format) ref_codes::save_ref_format(conn, *ref_format);
        if (chosen) templates::apply_to_new_project(conn, *chosen, now);
        tx.commit();
      },
      project_facts::EntryFactsNow::AtFirstClose);
}

// The copy is written to a temporary file beside the target and renamed over
// it only once complete: a failure (a read-only source, a full disk) leaves
// the target as it was.
Json file_save_as(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const std::string new_path = dispatch::project_file_path(args.get<std::string>("newPath")).text();
  auto current = state::current_path(ctx.states.app);
  if (!current) throw AppError::no_project_open();
  if (same_path(new_path, *current)) throw AppError::invalid(kSameFileText);
  refuse_config_folder(ctx, new_path);
  {
    // One hold of the lock from the copy to the close, so no command changes
    // the source after the copy was taken.
    auto& state = ctx.states.app;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.value) throw AppError::no_project_open();
    std::error_code ec;
    // Another spelling of the open file (a link, "..") must not be replaced.
    if (fs::exists(new_path, ec) && fs::equivalent(new_path, state.value->path, ec))
      throw AppError::invalid(kSameFileText);
    if (is_open_files_journal(new_path, state.value->path)) throw AppError::invalid(kJournalText);
    if (auto refusal = replace_refusal(new_path)) throw AppError::io_other(*refusal);
    StagedFile staged(new_path);
    // The path is absolute, so SQLite cannot read a name starting with
    // "file:" as a URI.
    state.value->db.execute("VACUUM INTO ?1", staged.path());
    staged.place();
    state::close_open_project(state);
  }
  // The copy is the open project as it stands: it was repaired when it was
  // opened, and is not changed again on its way to the new name.
  return install_and_record(ctx, open_existing(ctx, new_path, /*repairs=*/false));
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"file_new", file_new},
    {"file_new_from_template", file_new_from_template},
    {"file_open", file_open},
    {"file_save_as", file_save_as},
    {"file_close", file_close},
    {"file_current_path", file_current_path},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::project_files
