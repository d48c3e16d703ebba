#include "facts/facts.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "alternatives/summaries.h"
#include "byggesak/correspondence.h"
#include "byggesak/header.h"
#include "products/live_choices.h"
#include "project/store.h"
#include "json/record.h"
#include "project/hidden_tools.h"
#include "project/project_settings.h"
#include "recent/store.h"
#include "records/money.h"
#include "state/project_access.h"
#include "tasks/items/queries.h"

namespace mosk::project_facts {

namespace {

int64_t count(db::Connection& conn, const std::string& sql) { return conn.query_int(sql); }

std::optional<records::CurrentVersionFacts> current_version(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT v.name, (SELECT COUNT(*) FROM versions e WHERE e.deleted_at IS NULL AND e.ordinal < v.ordinal) "
      "FROM versions v WHERE v.deleted_at IS NULL "
      "AND v.id = (SELECT value FROM meta WHERE key = 'active_version_id')");
  if (!st.step()) return std::nullopt;
  records::CurrentVersionFacts out{st.get_text(0), st.get_int(1)};
  st.reset();
  return out;
}

}  // namespace

Facts gather_project_facts(db::Connection& conn, Date today) {
  Facts f;
  f.open_task_count = count(conn,
                            "SELECT COUNT(*) FROM tasks t JOIN task_lists l ON l.id = t.list_id "
                            "WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL AND t.done = 0");
  auto headers = byggesak::header::list_case_headers(conn, today);
  f.byggesak_rollup = byggesak::header::rollup(headers);
  // The contingency and VAT of the live row: no live project is an error.
  conn.query_double("SELECT contingency_pct FROM project WHERE deleted_at IS NULL LIMIT 1");
  f.specified_value = alternatives::summaries::specified_value(conn);
  SummaryCounts counts = summary_counts(conn);
  f.project_facts.product_count = counts.product_count;
  f.project_facts.room_count = counts.room_count;
  f.project_facts.scheme_count = counts.scheme_count;
  f.status_counts = counts.status_counts;
  f.project_facts.schedule_item_count = count(conn, "SELECT COUNT(*) FROM schedule_items WHERE deleted_at IS NULL");
  f.project_facts.current_version = current_version(conn);
  if (!headers.empty()) f.project_facts.correspondence = records::CorrespondenceFacts{byggesak::correspondence::latest_entry(conn)};
  return f;
}

SummaryCounts summary_counts(db::Connection& conn) {
  SummaryCounts c;
  c.project_name = conn.query_opt_text("SELECT name FROM project WHERE deleted_at IS NULL LIMIT 1");
  // The products area's visibility rule, worked out for all products in one
  // pass: the count, the distinct non-empty rooms and the statuses.
  db::JoinIndex rooms;
  std::string room, status;
  products::for_each_live_product(conn, "status", [&](const db::Statement& st, const products::LiveChoice& choice) {
    if (!choice.visible) return;
    ++c.product_count;
    db::join_key(st, 1, room);
    if (!room.empty() && room != "t") rooms.add(room);  // NULL and '' are no room
    db::join_key(st, 2, status);
    if (status == "tdraft") ++c.status_counts.draft;
    if (status == "tin_review") ++c.status_counts.in_review;
    if (status == "tchosen") ++c.status_counts.chosen;
    if (status == "ton_hold") ++c.status_counts.on_hold;
  });
  c.room_count = static_cast<int64_t>(rooms.size());
  c.scheme_count = count(conn, "SELECT COUNT(*) FROM schemes WHERE deleted_at IS NULL");
  return c;
}

namespace {

// What the recent list was last given and what it was read from. Opening a
// project and closing it again without a change (the usual look-and-close)
// would read the same facts twice: the close reuses them when the same open
// connection has changed no row since (SQLite's count of rows written on a
// connection only grows), the day is the same, and the file's identity and
// change stamp are the ones read then.
struct EntryFacts {
  Facts facts;
  std::vector<records::DueOrUrgentTask> due;
  bool example = false;
  std::optional<records::BudgetTarget> budget;
  std::vector<std::string> hidden;
};
struct LastEntryFacts {
  const sqlite3* db = nullptr;
  int64_t changes = -1;
  std::string path;
  Date today;
  std::optional<std::string> file_id, stamp;
  EntryFacts read;
};
std::mutex last_entry_mutex;
LastEntryFacts last_entry;

EntryFacts read_entry_facts(db::Connection& conn, Date today) {
  EntryFacts out;
  out.facts = gather_project_facts(conn, today);
  out.due = tasks::items::list_due_or_urgent(conn, today);
  if (out.due.size() > 5) out.due.resize(5);
  out.example = project::is_example(conn);
  out.budget = records::project_budget(project_settings::get_budget_targets(conn));
  out.hidden = project::hidden_tools::get_hidden_tools(conn);
  return out;
}

EntryFacts entry_facts(db::Connection& conn, const std::string& project_path, Date today) {
  const int64_t changes = sqlite3_total_changes64(conn.raw());
  const auto file_id = conn.query_opt_text("SELECT value FROM meta WHERE key = 'file_id'");
  const auto stamp = conn.query_opt_text("SELECT value FROM meta WHERE key = 'updated_at'");
  {
    std::lock_guard<std::mutex> lock(last_entry_mutex);
    if (last_entry.db == conn.raw() && last_entry.changes == changes && last_entry.path == project_path &&
        last_entry.today == today && last_entry.file_id == file_id && last_entry.stamp == stamp)
      return last_entry.read;
  }
  EntryFacts read = read_entry_facts(conn, today);
  // Reading writes nothing; should it ever, the count moves and the next
  // refresh reads again.
  std::lock_guard<std::mutex> lock(last_entry_mutex);
  last_entry = {conn.raw(), sqlite3_total_changes64(conn.raw()), project_path, today, file_id, stamp, read};
  return read;
}

}  // namespace

void refresh_entry_facts(const std::filesystem::path& recent_path, db::Connection& conn,
                         const std::string& project_path, Timestamp now) {
  const Date today = date_of(now);
  EntryFacts read = entry_facts(conn, project_path, today);

  auto entries = recent::load_entries(recent_path);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const records::RecentEntry& e) { return e.path == project_path; });
  if (it == entries.end()) return;
  it->open_task_count = read.facts.open_task_count;
  it->captured_at = format_rfc3339(now);
  it->byggesak_rollup = std::move(read.facts.byggesak_rollup);
  it->specified_value = std::move(read.facts.specified_value);
  it->project_facts = std::move(read.facts.project_facts);
  it->due_or_urgent_tasks = std::move(read.due);
  it->is_example = read.example;
  it->project_budget = std::move(read.budget);
  it->hidden_tools = std::move(read.hidden);
  recent::save_entries(recent_path, entries);
}

records::ProjectHomeSnapshot build_home_snapshot(db::Connection& conn, Timestamp now) {
  const Date today = date_of(now);
  Facts facts = gather_project_facts(conn, today);
  records::ProjectHomeSnapshot s;
  s.open_task_count = facts.open_task_count;
  s.byggesak_rollup = std::move(facts.byggesak_rollup);
  s.specified_value = json::to_value(facts.specified_value);
  s.project_facts = json::to_value(facts.project_facts);
  s.due_or_urgent_tasks = tasks::items::list_due_or_urgent(conn, today);
  {
    auto st = conn.prepare(
        "SELECT COUNT(*), COALESCE(SUM(t.done), 0) FROM tasks t JOIN task_lists l ON l.id = t.list_id "
        "WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL");
    st.step();
    s.task_total_count = st.get_int(0);
    s.task_done_count = st.get_int(1);
    st.reset();
  }
  s.status_counts = facts.status_counts;
  if (auto budget = records::project_budget(project_settings::get_budget_targets(conn)))
    s.project_budget = json::to_value(*budget);
  s.generated_at = format_rfc3339(now);
  return s;
}

void refresh_recent_entry(app::AppState& state, const platform::Shell& shell, const std::string& path,
                          Timestamp now) noexcept {
  try {
    state::with_conn(state, [&](db::Connection& conn) {
      refresh_entry_facts(recent::recent_json_path(shell.config_dir()), conn, path, now);
    });
  } catch (...) {
  }
}

}  // namespace mosk::project_facts
