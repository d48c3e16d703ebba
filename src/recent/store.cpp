/*
 * Edits the list in whole-file cycles: a function such as push_entry takes the lock, loads,
 * changes the vector in memory and writes all of it back. load_locked notes whether the text read
 * whole, save_replacing uses that note to decide on a copy, and save_locked proves that the new
 * text reads back before it touches the file. salvage_entries serves both directions, rescuing a
 * damaged file on load and dropping unreadable facts on save.
 */
#include "recent/store.h"

#include <system_error>

#include "settings/settings.h"
#include "error/app_error.h"
#include "json/record.h"
#include "util/files.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::recent {

namespace fs = std::filesystem;

namespace {

struct Loaded {
  std::vector<RecentEntry> entries;
  bool unreadable = false;  // the file holds text that is not the list
};

// The keys of an entry that are facts captured from the project: one that
// does not read is dropped alone, the entry and the list are kept.
constexpr std::string_view kFactKeys[] = {"previous_opened_at", "cover_thumb",     "captured_at",
                                          "open_task_count",    "byggesak_rollup", "specified_value",
                                          "project_facts",      "due_or_urgent_tasks", "is_example",
                                          "project_budget",     "hidden_tools"};

// The entries of a list whose whole does not read: each entry read alone,
// its facts that do not read dropped, an entry without a readable path,
// name and opening time dropped. None when the text is not a list at all.
std::optional<std::vector<RecentEntry>> salvage_entries(const std::string& text) {
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next
  // check turns into none.
  Json whole = Json::parse(text, nullptr, false);
  if (whole.is_discarded() || !whole.is_object() || !whole.contains("entries") || !whole["entries"].is_array())
    return std::nullopt;
  std::vector<RecentEntry> out;
  for (Json& item : whole["entries"]) {
    if (item.is_object()) {
      Json base = Json::object();
      for (std::string_view key : {"path", "project_name", "opened_at"})
        if (auto it = item.find(key); it != item.end()) base[std::string(key)] = *it;
      for (std::string_view key : kFactKeys) {
        auto it = item.find(key);
        if (it == item.end()) continue;
        // Each fact is tried alone on top of the three base keys, so one bad fact cannot condemn
        // the others: with a good captured_at and a bad project_budget, only project_budget is
        // erased.
        Json one = base;
        one[std::string(key)] = *it;
        try {
          (void)json::from_value<RecentEntry>(one);
        } catch (const std::exception&) {
          log_line("recent", "dropped the unreadable " + std::string(key) + " of a recent entry");
          item.erase(it);
        }
      }
    }
    try {
      out.push_back(json::from_value<RecentEntry>(item));
    } catch (const std::exception&) {
      log_line("recent", "dropped an unreadable recent entry");
    }
  }
  return out;
}

// REQUIRES: file_mutex() held.
Loaded load_locked(const fs::path& recent_path) {
  std::error_code ec;
  auto status = fs::status(recent_path, ec);
  // A status that cannot be obtained counts as no file and gives an empty list; a failure while
  // reading, further down, throws instead.
  if (ec || !fs::exists(status)) return {};
  std::optional<std::string> bytes;
  try {
    bytes = read_file_if_present(recent_path);
  } catch (const std::system_error& e) {
    throw AppError::from(e);
  }
  if (!bytes) return {};
  const std::string& text = *bytes;
  if (!is_valid_utf8(text)) throw AppError::io_other("stream did not contain valid UTF-8");
  if (trim(text).empty()) return {};
  try {
    return {json::read_text<records::RecentStore>(text).entries, false};
  } catch (const std::exception&) {
    // What could be kept is kept; the file is still copied aside before it
    // is next replaced.
    return {salvage_entries(text).value_or(std::vector<RecentEntry>{}), true};
  }
}

std::string list_text(const std::vector<RecentEntry>& entries) {
  records::RecentStore store;
  store.entries = entries;
  return json::to_text(store, json::Layout::Pretty);
}

bool reads_back(const std::string& text) {
  try {
    (void)json::read_text<records::RecentStore>(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// REQUIRES: file_mutex() held.
void save_locked(const fs::path& recent_path, const std::vector<RecentEntry>& entries) {
  // A value that writes as null where a number belongs (a total that
  // overflowed) would make the whole file unreadable, and the list empty,
  // at the next read: such a fact is dropped before writing.
  std::string text = list_text(entries);
  // The check runs on the exact text to be written. If the salvaged list does not read back
  // either, the throw comes before the write, so the file on disk stays as it was.
  if (!reads_back(text)) {
    text = list_text(salvage_entries(text).value_or(std::vector<RecentEntry>{}));
    if (!reads_back(text)) throw AppError::io_other("the recent list would not read back; nothing written");
  }
  try {
    write_file_atomic(recent_path, text, FileAccess::Private);
  } catch (const std::system_error& e) {
    throw AppError::from(e);
  }
}

// REQUIRES: file_mutex() held.
void save_replacing(const fs::path& recent_path, const Loaded& before, const std::vector<RecentEntry>& entries) {
  // The copy has to come first, because the save replaces the only text that still holds the parts
  // dropped on load.
  if (before.unreadable) keep_unreadable_copy(recent_path, "recent");
  save_locked(recent_path, entries);
}

// The final component of a path, "/" and "\" both separating.
std::string_view file_name_of(std::string_view path) {
  // "C:\jobs\a.mosk" gives "a.mosk", and a path ending in a separator gives an empty name. The
  // result points into the argument and must not outlive it.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The mutex is not recursive: code that holds it must use load_locked and save_locked, since
// load_entries or save_entries would lock it again.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

fs::path recent_json_path(const std::filesystem::path& config_dir) {
  try {
    return settings::ensure_dir(config_dir) / kFileName;
  } catch (const settings::Error& e) {
    throw AppError::invalid("cannot resolve app config dir: " + std::string(e.what()));
  }
}

std::vector<RecentEntry> load_entries(const fs::path& recent_path) {
  std::lock_guard lock(file_mutex());
  return load_locked(recent_path).entries;
}

// Replaces the file without reading it, so no copy of an unreadable one is kept. Calling
// load_entries and then this is two locked steps; a change that depends on the old content belongs
// in update_entry.
void save_entries(const fs::path& recent_path, const std::vector<RecentEntry>& entries) {
  std::lock_guard lock(file_mutex());
  save_locked(recent_path, entries);
}

std::vector<RecentEntry> list_entries(const std::filesystem::path& config_dir) { return load_entries(recent_json_path(config_dir)); }

void push_entry(const std::filesystem::path& config_dir, RecentEntry entry) {
  fs::path recent_path = recent_json_path(config_dir);
  std::lock_guard lock(file_mutex());
  Loaded loaded = load_locked(recent_path);
  auto& list = loaded.entries;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->path == entry.path) {
      // Overrides a previous_opened_at set by the caller; without a match the caller's value
      // stays.
      entry.previous_opened_at = it->opened_at;
      list.erase(it);
      break;
    }
  }
  list.insert(list.begin(), std::move(entry));
  // Index 10 is the eleventh entry. This runs after the insertion, so an entry just pushed from
  // tenth to eleventh place loses its cover in the same write.
  for (size_t i = 10; i < list.size(); ++i) list[i].cover_thumb.reset();
  save_replacing(recent_path, loaded, list);
}

void record_recent_project(const std::filesystem::path& config_dir, const std::string& path, const std::string& project_name,
                           std::optional<std::string> cover_thumb, const Clock& clock,
                           const std::function<void(RecentEntry&)>& fill) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; the catch-all also
  // covers the clock and fill. fill runs before the lock is taken and sees the four fields already
  // set.
  try {
    RecentEntry entry;
    entry.path = path;
    entry.project_name = project_name;
    entry.opened_at = format_rfc3339(clock());
    entry.cover_thumb = std::move(cover_thumb);
    if (fill) fill(entry);
    push_entry(config_dir, std::move(entry));
  } catch (...) {
  }
}

void remove_entry(const std::filesystem::path& config_dir, std::string_view path) {
  fs::path recent_path = recent_json_path(config_dir);
  std::lock_guard lock(file_mutex());
  Loaded loaded = load_locked(recent_path);
  auto& list = loaded.entries;
  size_t before = list.size();
  std::erase_if(list, [&](const RecentEntry& e) { return e.path == path; });
  // Comparing sizes avoids a rewrite when the path is not listed; an unreadable file is then left
  // untouched and not copied.
  if (list.size() != before) save_replacing(recent_path, loaded, list);
}

bool update_entry(const fs::path& recent_path, std::string_view project_path,
                  const std::function<void(RecentEntry&)>& change) {
  std::lock_guard lock(file_mutex());
  Loaded loaded = load_locked(recent_path);
  for (auto& entry : loaded.entries) {
    if (entry.path != project_path) continue;
    RecentEntry changed = entry;
    // Runs on a copy, so the result can be compared with the old entry. The lock is held here, so
    // the callback must not call a store function that takes it.
    change(changed);
    if (changed == entry) return false;
    entry = std::move(changed);
    save_replacing(recent_path, loaded, loaded.entries);
    return true;
  }
  return false;
}

void rename_entry(const std::filesystem::path& config_dir, std::string_view project_path, const std::string& new_name) {
  update_entry(recent_json_path(config_dir), project_path, [&](RecentEntry& e) { e.project_name = new_name; });
}

void set_entry_hidden_tools(const fs::path& recent_path, std::string_view project_path,
                            const std::vector<std::string>& tools) {
  update_entry(recent_path, project_path, [&](RecentEntry& e) { e.hidden_tools = tools; });
}

void append_as_oldest(const fs::path& recent_path, RecentEntry entry, const Clock& clock) {
  std::lock_guard lock(file_mutex());
  Loaded loaded = load_locked(recent_path);
  auto& list = loaded.entries;
  std::optional<Timestamp> earliest;
  for (const auto& e : list) {
    auto t = parse_rfc3339(e.opened_at);
    // Times that do not parse are passed over. An existing entry of the same path still counts, as
    // it is erased only after this scan.
    if (t && (!earliest || *t < *earliest)) earliest = t;
  }
  // An earliest time of 10:00:00 gives 09:59:00. The 64-bit operand matters: 60 seconds in
  // nanoseconds is 60,000,000,000, too large for a 32-bit int.
  Timestamp when = earliest ? Timestamp{earliest->unix_nanos - int64_t{60} * 1'000'000'000} : clock();
  entry.opened_at = format_rfc3339(when);
  std::erase_if(list, [&](const RecentEntry& e) { return e.path == entry.path; });
  list.push_back(std::move(entry));
  save_replacing(recent_path, loaded, list);
}

std::optional<std::string> resolve_dropped(const std::filesystem::path& config_dir, std::string_view name, uint64_t size) {
  std::vector<RecentEntry> entries;
  try {
    // The lock is released once the list is loaded, so the file checks below do not hold up other
    // callers.
    entries = list_entries(config_dir);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // When two listed files share both name and size, the one nearer the front of the list wins.
  for (const auto& e : entries) {
    std::string_view file_name = file_name_of(e.path);
    if (!is_valid_utf8(file_name) || file_name != name) continue;
    std::error_code ec;
    auto status = fs::status(e.path, ec);
    if (ec || !fs::exists(status)) continue;
    // The 0 for anything but a regular file is never compared, because the next line skips it; a
    // dropped file of 0 bytes therefore cannot match a folder.
    uint64_t bytes = fs::is_regular_file(status) ? fs::file_size(e.path, ec) : 0;
    if (ec || !fs::is_regular_file(status)) continue;
    if (bytes == size) return e.path;
  }
  return std::nullopt;
}

void clear(const std::filesystem::path& config_dir) {
  fs::path recent_path = recent_json_path(config_dir);
  std::lock_guard lock(file_mutex());
  std::error_code ec;
  // Looks at the link itself and not its target, so a dangling link is removed too.
  auto status = fs::symlink_status(recent_path, ec);
  if (ec || !fs::exists(status)) return;
  // A file that vanished since the check makes remove return false without an error, which counts
  // as cleared.
  if (!fs::remove(recent_path, ec) && ec) throw AppError::from(std::system_error(ec));
}

}  // namespace mosk::recent
