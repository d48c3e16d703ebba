#include "facts/facts.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "alternatives/summaries.h"
#include "byggesak/correspondence.h"
#include "byggesak/header.h"
#include "products/live_choices.h"
#include "products/store.h"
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

namespace {

// The counts of the visible products, one row at a time: the row's room at
// index 1 and its status at `status_column` (rows of
// products::for_each_live_product).
class VisibleCounts {
 public:
  explicit VisibleCounts(int status_column) : status_column_(status_column) {}
  void add(const db::Statement& st) {
    ++product_count_;
    db::join_key(st, 1, room_);
    if (!room_.empty() && room_ != "t") rooms_.add(room_);  // NULL and '' are no room
    db::join_key(st, status_column_, status_);
    if (status_ == "tdraft") ++status_counts_.draft;
    if (status_ == "tin_review") ++status_counts_.in_review;
    if (status_ == "tchosen") ++status_counts_.chosen;
    if (status_ == "ton_hold") ++status_counts_.on_hold;
  }
  void into(Facts& f) const {
    f.project_facts.product_count = product_count_;
    f.project_facts.room_count = static_cast<int64_t>(rooms_.size());
    f.status_counts = status_counts_;
  }

 private:
  int status_column_;
  int64_t product_count_ = 0;
  db::JoinIndex rooms_;
  records::StatusCounts status_counts_;
  std::string room_, status_;
};

int64_t scheme_count(db::Connection& conn) {
  return count(conn, "SELECT COUNT(*) FROM schemes WHERE deleted_at IS NULL");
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
  // The specified value and the visible products' counts from one pass.
  VisibleCounts visible(alternatives::summaries::kFirstCallerColumn);
  f.specified_value =
      alternatives::summaries::specified_value(conn, "status", [&](const db::Statement& st) { visible.add(st); });
  visible.into(f);
  f.project_facts.scheme_count = scheme_count(conn);
  f.project_facts.schedule_item_count = count(conn, "SELECT COUNT(*) FROM schedule_items WHERE deleted_at IS NULL");
  f.project_facts.current_version = current_version(conn);
  if (!headers.empty()) f.project_facts.correspondence = records::CorrespondenceFacts{byggesak::correspondence::latest_entry(conn)};
  return f;
}

SummaryCounts summary_counts(db::Connection& conn) {
  // Four statements whatever the project holds: the name, the visible
  // products, their rooms and the schemes, each counted by SQL under the
  // products area's one visibility condition.
  SummaryCounts c;
  c.project_name = conn.query_opt_text("SELECT name FROM project WHERE deleted_at IS NULL LIMIT 1");
  const std::string visible(products::kVisibleProductSql);
  c.product_count = count(conn, "SELECT COUNT(*) FROM products WHERE " + visible);
  c.room_count = count(conn, "SELECT COUNT(DISTINCT room) FROM products WHERE room <> '' AND " + visible);
  c.scheme_count = scheme_count(conn);
  return c;
}

namespace {

// What the recent list was last given and what it was read from. Opening a
// project and closing it again without a change (the usual look-and-close)
// would read the same facts twice: the close reuses them while the file's
// state is the one they were read from. That state is named by the file's
// identity and change stamp in `meta` and by the connection's opening (a
// number never given twice, so a later connection never passes for this one)
// with its count of rows written (which only grows) and SQLite's data
// version (which moves when another connection commits); and the day and
// the path are the same.
struct EntryFacts {
  Facts facts;
  std::vector<records::DueOrUrgentTask> due;
  bool example = false;
  std::optional<records::BudgetTarget> budget;
  std::vector<std::string> hidden;
};
struct FileState {
  std::optional<std::string> file_id, stamp;
  uint64_t opening = 0;
  int64_t changes = -1, data_version = -1;
  bool operator==(const FileState&) const = default;
};
FileState file_state(db::Connection& conn) {
  return {conn.query_opt_text("SELECT value FROM meta WHERE key = 'file_id'"),
          conn.query_opt_text("SELECT value FROM meta WHERE key = 'updated_at'"), conn.opening(),
          conn.total_changes64(), conn.query_int("PRAGMA data_version")};
}
struct LastEntryFacts {
  FileState state;
  std::string path;
  Date today;
  EntryFacts read;
};
std::mutex last_entry_mutex;
std::optional<LastEntryFacts> last_entry;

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
  const FileState before = file_state(conn);
  {
    std::lock_guard<std::mutex> lock(last_entry_mutex);
    if (last_entry && last_entry->state == before && last_entry->path == project_path && last_entry->today == today)
      return last_entry->read;
  }
  EntryFacts read = read_entry_facts(conn, today);
  // Reading writes nothing; should it ever, the state moves and the next
  // refresh reads again.
  std::lock_guard<std::mutex> lock(last_entry_mutex);
  last_entry = LastEntryFacts{file_state(conn), project_path, today, read};
  return read;
}

}  // namespace

namespace {

void put_facts(records::RecentEntry& e, EntryFacts read, Timestamp now) {
  e.open_task_count = read.facts.open_task_count;
  e.captured_at = format_rfc3339(now);
  e.byggesak_rollup = std::move(read.facts.byggesak_rollup);
  e.specified_value = std::move(read.facts.specified_value);
  e.project_facts = std::move(read.facts.project_facts);
  e.due_or_urgent_tasks = std::move(read.due);
  e.is_example = read.example;
  e.project_budget = std::move(read.budget);
  e.hidden_tools = std::move(read.hidden);
}

}  // namespace

void refresh_entry_facts(const std::filesystem::path& recent_path, db::Connection& conn,
                         const std::string& project_path, Timestamp now) {
  EntryFacts read = entry_facts(conn, project_path, date_of(now));
  recent::update_entry(recent_path, project_path, [&](records::RecentEntry& e) { put_facts(e, std::move(read), now); });
}

void record_opened(state::AppState& state, const platform::Shell& shell, const std::string& path,
                   const std::string& project_name, std::optional<std::string> cover_thumb, Timestamp now,
                   EntryFactsNow facts) noexcept {
  std::optional<EntryFacts> read;
  try {
    if (facts == EntryFactsNow::Capture)
      state::with_project(state, [&](state::OpenProject& open) {
        if (open.path == path) read = entry_facts(open.db, path, date_of(now));
      });
  } catch (...) {
  }
  recent::record_recent_project(shell.config_dir(), path, project_name, std::move(cover_thumb), [now] { return now; },
                                [&](records::RecentEntry& entry) {
                                  if (read) put_facts(entry, std::move(*read), now);
                                });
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

void refresh_recent_entry(state::AppState& state, const platform::Shell& shell, const std::string& path,
                          Timestamp now) noexcept {
  try {
    state::with_project(state, [&](state::OpenProject& open) {
      if (open.path == path) refresh_entry_facts(recent::recent_json_path(shell.config_dir()), open.db, path, now);
    });
  } catch (...) {
  }
}

}  // namespace mosk::project_facts
