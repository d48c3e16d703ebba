#pragma once
// Hand-written floors: the least a program of its own would do for the
// answer a command gives, on a project file opened with the program's own
// pragmas (db::open_conn), each statement prepared once (the connection's
// statement cache keeps them). A floor reads every value the answer holds
// (each column through its own getter), with the same rows, joins, order
// and sort; writing the answer's JSON text and sending it are ours alone.
//
// Shared here: the project facts a recent-list entry keeps (open, close,
// home), the due-or-urgent list, a priced line, and the floors of opening
// and closing a project file.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/project_conn.h"
#include "db/sqlite.h"
#include "generated_project.h"
#include "util/files.h"

namespace bench_floors {

using mosk::db::Connection;
using mosk::db::Statement;
using mosk::db::Transaction;

// Every column of the current row through its own getter; the sum keeps the
// reads from being optimised away.
inline double touch(sqlite3_stmt* st) {
  double sum = 0;
  const int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_INTEGER: sum += double(sqlite3_column_int64(st, i)); break;
      case SQLITE_FLOAT: sum += sqlite3_column_double(st, i); break;
      case SQLITE_TEXT: {
        const unsigned char* t = sqlite3_column_text(st, i);
        sum += double(sqlite3_column_bytes(st, i)) + (t != nullptr ? t[0] : 0);
        break;
      }
      case SQLITE_BLOB: sum += double(sqlite3_column_bytes(st, i)); break;
      default: break;
    }
  }
  return sum;
}

// Steps a statement to its end, touching every row.
inline double touch_all(Statement& st) {
  double sum = 0;
  while (st.step()) sum += touch(st.raw());
  return sum;
}

inline std::optional<double> opt_double(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(st, i);
}
inline std::string_view text(sqlite3_stmt* st, int i) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return t == nullptr ? std::string_view() : std::string_view(t, size_t(sqlite3_column_bytes(st, i)));
}

inline double cents(double x) { return std::round(x * 100.0) / 100.0; }

struct Line {
  double total = 0, vat = 0, gross = 0, markup = 0, units = 0;
};
// A priced line: units from the demand and the pack's coverage (with waste)
// or the alternative's quantity, the net price with markup, and its VAT.
inline Line price_line(double unit_price, std::optional<double> qty, std::optional<double> demand, double waste_pct,
                       std::optional<double> coverage, std::optional<double> units_override, double markup_pct,
                       double vat_pct) {
  Line l;
  if (units_override) l.units = *units_override;
  else if (demand && coverage && *coverage > 0) l.units = std::ceil(*demand * (1 + waste_pct / 100) / *coverage);
  else l.units = qty.value_or(1);
  const double net = unit_price * l.units;
  l.total = cents(net * (1 + markup_pct / 100));
  l.vat = cents(l.total * vat_pct / 100);
  l.gross = l.total + l.vat;
  l.markup = l.total - cents(net);
  return l;
}

// The visible-product rule and the effective scheme's link of every live
// product (aliased p), as a hand-written program joins them: the room's
// scheme in the active presentation, else (only where the room has none) the
// first qualifying link by the rule's order. The schemes the active
// presentation maps are one uncorrelated subquery, read once per statement.
inline constexpr std::string_view kMapped =
    "(SELECT scheme_id FROM presentation_rooms "
    "WHERE presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id'))";
inline const std::string& effective_join() {
  static const std::string sql =
      "LEFT JOIN presentation_rooms pr ON pr.presentation_id = (SELECT value FROM meta WHERE key = "
      "'active_presentation_id') AND pr.room = p.room "
      "LEFT JOIN scheme_products sp ON sp.product_id = p.id AND sp.scheme_id = COALESCE(pr.scheme_id, "
      "(SELECT x.scheme_id FROM scheme_products x JOIN schemes s ON s.id = x.scheme_id AND s.deleted_at IS NULL "
      "WHERE x.product_id = p.id AND (p.room IS NULL OR x.scheme_id IN " + std::string(kMapped) + ") "
      "ORDER BY x.scheme_id NOT IN " + std::string(kMapped) +
      ", x.chosen_alt_id IS NULL, x.created_at, x.scheme_id LIMIT 1)) ";
  return sql;
}
inline const std::string& visible() {
  static const std::string sql =
      "(p.room IS NULL OR p.id IN (SELECT v.product_id FROM scheme_products v WHERE v.scheme_id IN " +
      std::string(kMapped) + "))";
  return sql;
}

// Today's due-or-urgent tasks, sorted: each row's date parsed once.
struct Due {
  std::string id, list_id, title;
  std::optional<std::string> due, priority;
  int level = 4;
  int date = 99991231;
};
inline int parse_ymd(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return -1;
  int v = 0;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
  }
  return t.size() == 10 ? v : -1;
}
inline std::vector<Due> due_or_urgent(Connection& c, int64_t today) {
  const std::string horizon = bench_generated::day_text(today + 2);
  const int today_n = parse_ymd(bench_generated::day_text(today)), horizon_n = parse_ymd(horizon);
  auto st = c.prepare(
      "SELECT t.id, t.list_id, t.title, t.due_date, t.priority FROM tasks t "
      "JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL "
      "WHERE t.deleted_at IS NULL AND t.done = 0 "
      "AND ((t.due_date IS NOT NULL AND t.due_date <= ?1) OR t.priority = 'high')");
  st.bind(1, horizon);
  std::vector<Due> out;
  while (st.step()) {
    sqlite3_stmt* s = st.raw();
    Due d{std::string(text(s, 0)), std::string(text(s, 1)), std::string(text(s, 2)), {}, {}};
    if (sqlite3_column_type(s, 3) != SQLITE_NULL) d.due = std::string(text(s, 3));
    if (sqlite3_column_type(s, 4) != SQLITE_NULL) d.priority = std::string(text(s, 4));
    const bool high = d.priority && *d.priority == "high";
    const int date = d.due ? parse_ymd(*d.due) : -1;
    if (date >= 0 && date < today_n) d.level = high ? 0 : 1;
    else if (date >= 0 && date <= horizon_n) d.level = high ? 2 : 3;
    if (date >= 0) d.date = date;
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(), [](const Due& a, const Due& b) {
    if (a.level != b.level) return a.level < b.level;
    if (a.date != b.date) return a.date < b.date;
    return a.title < b.title;
  });
  return out;
}

// What the recent-list entry and the project home hold.
struct Facts {
  int64_t open_tasks = 0, tasks = 0, done_tasks = 0, cases = 0, ready_slots = 0, slots = 0;
  int64_t products = 0, rooms = 0, schemes = 0, schedule_items = 0, priced = 0, version_earlier = -1;
  int64_t status[4] = {};
  struct Currency {
    std::string code;
    double total = 0, vat = 0, gross = 0, markup = 0, contingency = 0, contingency_vat = 0;
  };
  std::vector<Currency> totals;
  std::optional<std::string> version_name, correspondence, budget, hidden, example;
  std::vector<Due> due;
};

inline Facts gather_facts(Connection& c, int64_t today) {
  Facts f;
  {
    auto st = c.prepare(
        "SELECT COUNT(*), COALESCE(SUM(t.done), 0) FROM tasks t JOIN task_lists l ON l.id = t.list_id "
        "WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL");
    st.step();
    f.tasks = st.get_int(0);
    f.done_tasks = st.get_int(1);
    f.open_tasks = f.tasks - f.done_tasks;
  }
  {
    // The permit headers: readiness counts of each live case.
    auto st = c.prepare(
        "SELECT c.id, c.name, c.permit_granted_date, c.application_submitted_date, c.review_track, c.country, "
        "COUNT(s.id), COALESCE(SUM(s.done), 0) FROM byggesak_cases c "
        "LEFT JOIN byggesak_slots s ON s.case_id = c.id AND s.deleted_at IS NULL "
        "WHERE c.deleted_at IS NULL GROUP BY c.id");
    while (st.step()) {
      touch(st.raw());
      ++f.cases;
      f.slots += st.get_int(6);
      f.ready_slots += st.get_int(7);
    }
  }
  double contingency_pct = 0, vat_pct = 0, markup_pct = 0;
  {
    auto st = c.prepare("SELECT contingency_pct, vat_rate_pct, markup_pct FROM project WHERE deleted_at IS NULL LIMIT 1");
    if (!st.step()) throw mosk::db::NoRowsError();
    contingency_pct = st.get_double(0);
    vat_pct = st.get_double(1);
    markup_pct = st.get_double(2);
  }
  std::vector<std::pair<std::string, double>> pins;
  {
    auto st = c.prepare(
        "SELECT product_id, SUM(count) FROM plan_pins WHERE deleted_at IS NULL "
        "AND version_id = (SELECT value FROM meta WHERE key = 'active_version_id') GROUP BY product_id");
    while (st.step()) pins.emplace_back(st.get_text(0), st.get_double(1));
  }
  {
    // One pass over the live products: visibility, rooms, statuses, and the
    // chosen alternative of each one's effective scheme, priced.
    auto st = c.prepare("SELECT p.room, p.status, p.demand_qty, p.waste_factor_pct, a.unit_price, a.qty, "
                        "a.coverage_per_unit, a.currency, a.vat_rate_pct_override, a.markup_pct_override, "
                        "a.units_to_buy_override FROM products p " + effective_join() +
                        "LEFT JOIN alternatives a ON a.id = sp.chosen_alt_id "
                        "WHERE p.deleted_at IS NULL AND " + visible());
    std::unordered_set<std::string> rooms;
    while (st.step()) {
      sqlite3_stmt* s = st.raw();
      ++f.products;
      if (sqlite3_column_type(s, 0) != SQLITE_NULL && sqlite3_column_bytes(s, 0) > 0) rooms.emplace(text(s, 0));
      const std::string_view status = text(s, 1);
      f.status[status == "draft" ? 0 : status == "in_review" ? 1 : status == "chosen" ? 2 : 3] += 1;
      const auto unit_price = opt_double(s, 4);
      if (!unit_price || sqlite3_column_type(s, 7) == SQLITE_NULL) continue;
      const Line l = price_line(*unit_price, opt_double(s, 5), opt_double(s, 2), sqlite3_column_double(s, 3),
                                opt_double(s, 6), opt_double(s, 10), opt_double(s, 9).value_or(markup_pct),
                                opt_double(s, 8).value_or(vat_pct));
      ++f.priced;
      const std::string_view code = text(s, 7);
      auto t = std::find_if(f.totals.begin(), f.totals.end(), [&](const Facts::Currency& x) { return x.code == code; });
      if (t == f.totals.end()) t = f.totals.insert(f.totals.end(), Facts::Currency{std::string(code)});
      t->total += l.total;
      t->vat += l.vat;
      t->gross += l.gross;
      t->markup += l.markup;
    }
    f.rooms = int64_t(rooms.size());
    for (auto& t : f.totals) {
      t.contingency = cents(t.total * contingency_pct / 100);
      t.contingency_vat = cents(vat_pct * t.contingency / 100);
    }
  }
  f.schemes = c.query_int("SELECT COUNT(*) FROM schemes WHERE deleted_at IS NULL");
  f.schedule_items = c.query_int("SELECT COUNT(*) FROM schedule_items WHERE deleted_at IS NULL");
  {
    auto st = c.prepare(
        "SELECT v.name, (SELECT COUNT(*) FROM versions e WHERE e.deleted_at IS NULL AND e.ordinal < v.ordinal) "
        "FROM versions v WHERE v.deleted_at IS NULL AND v.id = (SELECT value FROM meta WHERE key = 'active_version_id')");
    if (st.step()) {
      f.version_name = st.get_text(0);
      f.version_earlier = st.get_int(1);
    }
  }
  if (f.cases > 0) {
    auto st = c.prepare(
        "SELECT id, counterpart, correspondence_date, file_name FROM byggesak_correspondence WHERE deleted_at IS NULL "
        "ORDER BY correspondence_date DESC, created_at DESC LIMIT 1");
    if (st.step()) f.correspondence = st.get_text(0);
  }
  f.due = due_or_urgent(c, today);
  {
    auto st = c.prepare(
        "SELECT key, value FROM meta WHERE key IN ('budget_targets', 'hidden_tools', 'example_project')");
    while (st.step()) {
      const std::string key = st.get_text(0);
      auto& slot = key == "budget_targets" ? f.budget : key == "hidden_tools" ? f.hidden : f.example;
      slot = st.get_opt_text(1);
    }
  }
  return f;
}

// The entry's facts as the recent list stores them (one line of JSON text).
inline std::string entry_line(const std::string& path, const Facts& f) {
  char buf[512];
  std::string out = "{\"path\":\"" + path + "\"";
  std::snprintf(buf, sizeof buf,
                ",\"open_task_count\":%lld,\"project_facts\":{\"product_count\":%lld,\"room_count\":%lld,"
                "\"scheme_count\":%lld,\"schedule_item_count\":%lld},\"specified_value\":{\"priced_count\":%lld,"
                "\"total_count\":%lld,\"totals\":[",
                (long long)f.open_tasks, (long long)f.products, (long long)f.rooms, (long long)f.schemes,
                (long long)f.schedule_items, (long long)f.priced, (long long)f.products);
  out += buf;
  for (size_t i = 0; i < f.totals.size(); ++i) {
    const auto& t = f.totals[i];
    std::snprintf(buf, sizeof buf,
                  "%s{\"currency\":\"%s\",\"total\":%.17g,\"vat_total\":%.17g,\"gross_total\":%.17g,"
                  "\"markup_total\":%.17g,\"contingency_total\":%.17g,\"contingency_vat_total\":%.17g}",
                  i ? "," : "", t.code.c_str(), t.total, t.vat, t.gross, t.markup, t.contingency, t.contingency_vat);
    out += buf;
  }
  out += "]},\"due_or_urgent_tasks\":[";
  for (size_t i = 0; i < f.due.size() && i < 5; ++i)
    out += (i ? ",{\"id\":\"" : "{\"id\":\"") + f.due[i].id + "\",\"title\":\"" + f.due[i].title + "\"}";
  out += "]}";
  return out;
}

// The floor's recent list: one entry a line; the project's line replaced and
// the file written through a temporary file (synced) and a rename, as the
// program keeps its list.
inline void save_entry(const std::string& recent_path, const std::string& project_path, const Facts& f) {
  std::string list = mosk::read_file_bytes(recent_path);
  const std::string key = "{\"path\":\"" + project_path + "\"";
  const size_t at = list.find(key);
  if (at == std::string::npos) {
    list.insert(list.find('\n') + 1, entry_line(project_path, f) + ",\n");
  } else {
    const size_t end = list.find('\n', at);
    list.replace(at, end - at, entry_line(project_path, f) + (list[end - 1] == ',' ? "," : ""));
  }
  mosk::write_file_atomic(recent_path, list);
}

// A recent list of ten other projects beside this one.
inline void write_recent_list(const std::string& recent_path, const std::string& project_path) {
  std::string list = "[\n";
  for (int i = 0; i < 10; ++i)
    list += "{\"path\":\"/home/designer/Projects/other-" + std::to_string(i) + ".mosk\",\"open_task_count\":3},\n";
  list += "{\"path\":\"" + project_path + "\"}\n]\n";
  mosk::write_file_atomic(recent_path, list);
}

// Opening: the connection with the program's pragmas, the file's identity
// (tag and version), the repairs' checks, the reply's project row, the
// cover picture, the facts and the recent entry.
inline double open_floor(std::optional<Connection>& conn, const std::string& path, const std::string& recent_path,
                         int64_t today) {
  conn.emplace(mosk::db::open_conn(path));
  Connection& c = *conn;
  double sum = double(c.query_int("PRAGMA application_id")) + double(c.query_int("PRAGMA user_version"));
  sum += double(c.query_int("SELECT COUNT(*) FROM meta WHERE key = 'next_product_seq'"));
  sum += double(c.query_int("SELECT EXISTS (SELECT 1 FROM versions)"));
  {
    auto st = c.prepare("SELECT id, name, created_at, updated_at FROM project WHERE deleted_at IS NULL LIMIT 1");
    sum += touch_all(st);
    auto meta = c.prepare("SELECT value FROM meta WHERE key IN ('file_id', 'schema_version', 'created_at')");
    sum += touch_all(meta);
  }
  {
    auto product = c.prepare(
        "SELECT image_hash FROM products WHERE image_hash IS NOT NULL AND deleted_at IS NULL ORDER BY position, rowid "
        "LIMIT 1");
    std::optional<std::string> hash;
    if (product.step()) hash = product.get_text(0);
    if (!hash) {
      auto alt = c.prepare(
          "SELECT ai.hash FROM alternative_images ai JOIN alternatives a ON a.id = ai.alt_id AND a.deleted_at IS NULL "
          "JOIN products p ON p.id = a.product_id AND p.deleted_at IS NULL ORDER BY ai.rowid LIMIT 1");
      if (alt.step()) hash = alt.get_text(0);
    }
    if (hash) {
      auto bytes = c.prepare("SELECT bytes FROM images WHERE hash = ?1");
      bytes.bind(1, *hash);
      sum += touch_all(bytes);
    }
  }
  const Facts f = gather_facts(c, today);
  save_entry(recent_path, path, f);
  return sum + double(f.products);
}

// Closing: the facts and the recent entry, then the connection closed (the
// write-ahead log checkpointed into the file).
inline double close_floor(std::optional<Connection>& conn, const std::string& path, const std::string& recent_path,
                          int64_t today) {
  const Facts f = gather_facts(*conn, today);
  save_entry(recent_path, path, f);
  conn.reset();
  return double(f.products);
}

// A change made behind the program's back (another connection writes), so a
// following open finds the file changed.
inline void edit_behind(const std::string& path, int n) {
  Connection c = Connection::open(path);
  c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'",
            "2025-01-01T00:00:" + std::to_string(10 + n % 50) + "+00:00");
}

}  // namespace bench_floors
