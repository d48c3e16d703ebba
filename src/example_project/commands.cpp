/*
 * Answers the example project's commands by joining the installed files, the user's copies, the
 * recent list and the settings. Seeding makes a first copy, lists it and marks that in the
 * settings; opening and fetching a newer example make further copies and return their paths. The
 * refresh hands the recent list to refresh_all. Seeding and refresh share one mutex, because both
 * work on the recent list and on copies.
 */
#include "example_project/commands.h"

#include <mutex>
#include <stdexcept>

#include "db/project_conn.h"
#include "error/app_error.h"
#include "example_project/example.h"
#include "example_project/refresh.h"
#include "platform/documents_dir.h"
#include "project/store.h"
#include "recent/store.h"
#include "settings/settings.h"
#include "state/project_access.h"
#include "util/files.h"

namespace mosk::example_project {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSeededKey = "example_seeded";
constexpr std::string_view kCopiesFolder = "Mosk";

// Held by the seeding and the refresh for their whole run, so a seeding never
// sees a half-refreshed list and the two never copy at the same time.
std::mutex& example_mutex() {
  static std::mutex mutex;
  return mutex;
}

// For commands that cannot go on without the installed file; the seeding calls
// installed_example_path itself and answers null instead.
fs::path installed_or_fail(const dispatch::Ctx& ctx, std::string_view lang) {
  auto path = installed_example_path(ctx.shell.resource_dir(), lang);
  if (!path) throw AppError::invalid("the example project is not installed");
  return *path;
}

fs::path copies_folder() {
  try {
    return platform::user_documents_dir() / kCopiesFolder;
  } catch (const std::exception& e) {
    throw AppError::invalid("could not find the Documents folder: " + std::string(e.what()));
  }
}

Json example_project_available(const dispatch::Args&, dispatch::Ctx& ctx) {
  // Looks for the English file, the one map_language falls back to for a language it does not
  // know.
  return installed_example_path(ctx.shell.resource_dir(), "en").has_value();
}

Json example_project_seed(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto lang = args.get<std::string>("lang");
  std::lock_guard lock(example_mutex());
  auto installed = installed_example_path(ctx.shell.resource_dir(), lang);
  if (!installed) return nullptr;
  fs::path settings_file;
  // The settings and Documents paths are worked out before anything is copied, so a failure here
  // leaves no copy behind.
  try {
    settings_file = settings::settings_dir(ctx.shell) / settings::kFileName;
  } catch (const settings::Error& e) {
    throw AppError::invalid(e.what());
  }
  const fs::path recent_path = recent::recent_json_path(ctx.shell.config_dir());
  const fs::path folder = copies_folder();
  const Json settings_value = settings::read_json_file(settings_file);
  // Only the key's presence counts, so a stored false also means seeded. Settings that are not an
  // object count as not seeded.
  if (settings_value.is_object() && settings_value.contains(std::string(kSeededKey))) return nullptr;

  const fs::path copy = create_copy(*installed, folder);
  const std::string path = path_text(copy);
  try {
    records::RecentEntry entry;
    entry.path = path;
    entry.project_name = std::string(kCopyStem);
    entry.is_example = true;
    recent::append_as_oldest(recent_path, std::move(entry), ctx.clock);
  } catch (...) {
    // The list is a convenience; the copy is there all the same.
  }
  // Comes after the append, since it refreshes the facts of the entry just added. Its failures are
  // swallowed, so they cannot stop the seeding.
  refresh_copy_entry(recent_path, path, ctx.clock());
  try {
    // Set last: if create_copy throws, the key is still missing and the next call tries again.
    settings::set_json_value(settings_file, kSeededKey, "true");
  } catch (const settings::Error& e) {
    throw AppError::invalid(e.what());
  }
  return path;
}

Json example_project_open(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto lang = args.get<std::string>("lang");
  const fs::path installed = installed_or_fail(ctx, lang);
  return path_text(create_copy(installed, copies_folder()));
}

Json example_project_is_open(const dispatch::Args&, dispatch::Ctx& ctx) {
  return state::with_conn(ctx.states.app, [](db::Connection& conn) { return project::is_example(conn); });
}

Json example_project_get_newer(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto path = args.get_path("path");
  std::string lang;
  {
    // Only read: the given copy gets no companion files, which would also keep
    // the refresh from ever replacing it in place.
    db::Connection given = open_to_peek(path.path());
    if (!project::is_example(given)) throw AppError::invalid("this project is not the example");
    // The language comes from the copy's own content, so the newer example matches it whatever the
    // interface language is.
    lang = content_language(given);
  }
  const fs::path installed = installed_or_fail(ctx, lang);
  const fs::path folder = path.path().parent_path();
  // A bare name such as a.mosk has an empty parent path, which gives no folder to put the new copy
  // in.
  if (folder.empty()) throw AppError::invalid("the example copy has no folder");
  return path_text(create_copy(installed, folder));
}

Json example_project_refresh(const dispatch::Args&, dispatch::Ctx& ctx) {
  std::lock_guard lock(example_mutex());
  const fs::path recent_path = recent::recent_json_path(ctx.shell.config_dir());
  const auto open_path = state::current_path(ctx.states.app);
  const fs::path resource_dir = ctx.shell.resource_dir();
  // The lambda borrows resource_dir, which outlives the call. open_path is passed on so that the
  // open project is left out.
  auto report = refresh_all(
      recent_path, [&](std::string_view lang) { return installed_example_path(resource_dir, lang); }, open_path,
      ctx.clock);
  return Json{{"refreshed", report.refreshed}, {"newer_available", report.newer_available}};
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"example_project_available", example_project_available},
    {"example_project_seed", example_project_seed},
    {"example_project_open", example_project_open},
    {"example_project_is_open", example_project_is_open},
    {"example_project_get_newer", example_project_get_newer},
    {"example_project_refresh", example_project_refresh},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::example_project
