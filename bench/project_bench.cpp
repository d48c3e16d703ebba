// The commands of a project at a real project's size (bench/generated_project.h,
// at 10k and 50k products), each through the real program over its
// JSON-lines bridge, kept open as a user's session is
// (bench/mosk_session.h), beside a hand-written floor on its own copy of the
// same file (bench/floors.h): the least a program of its own would do for the
// same answer, with the same pragmas, one transaction and fsync per write,
// statements prepared once. Ours and its floor run interleaved.
//
// Prints one table: command | ours | floor | ratio per scale, each time the
// median wall time with the CPU time beside it (ours: the program's process
// CPU clock over the call; the floor: its thread's).
//
// MOSK_BENCH_SCALES=10k (or 50k) runs one scale only; MOSK_BENCH_PROGRAM=PATH
// times another build of the program; MOSK_BENCH_KEEP=DIR
// keeps the working copies of the last scale there (for query plans).
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_rows.h"
#include "floors.h"
#include "generated_project.h"
#include "mosk_session.h"

namespace {

using namespace bench_floors;
using bench_generated::Scale;
using bench_session::MoskProgram;
using bench_session::Pair;
using bench_session::Sample;
using bench_session::timed;
using mosk::Json;
namespace fs = std::filesystem;
namespace gen = bench_generated;

// The floor's writes all carry this one stamp, so no clock is read or formatted on that side.
constexpr const char* kNow = "2025-06-01T12:00:00+00:00";
// The query of both searches: a word and a prefix, about a thousand hits.
constexpr const char* kQuery = "product 12";
// The FTS5 form of kQuery for the floor, and the two must be changed together. Both terms have to
// occur in a row: the whole word product, and a word that begins with 12, so "Product 1234"
// matches and "Product 312" does not.
constexpr const char* kMatch = "\"product\" \"12\"*";

// Builds "p.id, p.ref_code, ..." for the given alias. The alias is needed because the queries join
// tables that have columns of the same names. The id must stay first: resolve takes column 0 as
// the product's id when it drops repeats.
std::string product_columns(std::string_view alias) {
  std::string out;
  for (const char* c :
       {"id", "ref_code", "name", "category", "room", "position", "status", "image_hash", "created_at", "updated_at",
        "demand_qty", "demand_unit", "waste_factor_pct", "target_width", "target_height", "target_dim_unit",
        "ai_summary", "summary_edited", "installation_pattern", "goal_enabled", "budget_goal_amount",
        "budget_goal_basis", "budget_goal_incl_vat", "requirement_note", "quantity_mode", "or_equivalent",
        "ceiling_height_mm", "wallpaper_trim_mm", "deduction_limit_m2"}) {
    if (!out.empty()) out += ", ";
    out += std::string(alias) + "." + c;
  }
  return out;
}
// No table alias here, so the list suits queries on alternatives alone. The id has to stay in
// column 0, where the alternatives_list_all floor looks it up among the chosen ones.
constexpr const char* kAltColumns =
    "id, product_id, name, manufacturer, model, unit_price, currency, qty, unit, notes, position, vote_count, "
    "created_at, updated_at, source_url, coverage_per_unit, coverage_unit, trade_price, sold_as, "
    "units_to_buy_override, width_mm, height_mm, description, vat_rate_pct_override, markup_pct_override, "
    "pattern_repeat_mm, pattern_match_type, waste_pct_override";
// Used for the lists and for reading a task back after a write, so both return rows of the same
// shape.
constexpr const char* kTaskColumns =
    "id, list_id, parent_task_id, group_id, title, done, notes, position, field_values, created_at, updated_at, "
    "schedule_item_id, attachments, due_date, priority, assignee_name";
constexpr const char* kBoardItemColumns =
    "id, board_id, type, x, y, width, height, z_index, rotation, data, created_at, updated_at, parent_id, "
    "child_order, render_quality, layer_id";

// The change-log row and the `meta` stamp every write ends with.
void log_and_stamp(Connection& c, const char* table, const std::string& row, const char* op,
                   std::optional<std::string> field, std::optional<std::string> old_value,
                   std::optional<std::string> new_value) {
  // Opens no transaction of its own: the callers hold one, so that the change, its log row and the
  // stamp are committed together or not at all. A field or value given as nullopt is stored as
  // NULL.
  c.execute("INSERT INTO events (ts, user_id, table_name, row_id, op, field, old_value, new_value, source) "
            "VALUES (?1, 'solo', ?2, ?3, ?4, ?5, ?6, ?7, 'manual')",
            kNow, table, row, op, field, old_value, new_value);
  c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", kNow);
}

// Adds the two quotes and escapes nothing, so the text must hold no quote, backslash or control
// character. The values made here, such as N5 or 2025-02-10, meet that.
std::string json_quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// ---- search: the record pass into a full-text table -----------------------

struct RowMeta {
  // What a hit needs besides its match. The FTS table holds just the two searchable texts, and a
  // hit's rowid leads back to this record.
  std::string kind, ref_id, title, context;
};

// The searchable records of the project, each family with its joins, into
// `insert` (primary, secondary) in the order of the pass.
template <class Insert>
void record_pass(Connection& c, Insert&& insert) {
  // Each query must return exactly these four columns in this order, because the loop below reads
  // them by position.
  struct Run {
    const char* kind;
    const char* sql;  // columns: id, primary, secondary, context
  };
  // The families that belong to a parent join it with its own deleted_at check, so a task in a
  // deleted list or an alternative of a deleted product is left out although its own row is live.
  // Where the parent merely supplies the context, as the space of a drawing does, a LEFT JOIN
  // keeps the record and leaves the context NULL.
  static constexpr Run kRuns[] = {
      {"product",
       "SELECT p.id, p.name, concat_ws(' ', p.ref_code, p.category), s.name FROM products p "
       "LEFT JOIN spaces s ON s.id = p.space_id WHERE p.deleted_at IS NULL"},
      {"alternative",
       "SELECT a.id, a.name, concat_ws(' ', a.manufacturer, a.model, a.notes, a.sku, "
       "NULLIF(a.field_values, '{}'), (SELECT group_concat(d.label, ' ') FROM alternative_documents d "
       "WHERE d.alt_id = a.id)), p.name FROM alternatives a "
       "JOIN products p ON p.id = a.product_id AND p.deleted_at IS NULL WHERE a.deleted_at IS NULL"},
      {"scheme", "SELECT id, name, description, NULL FROM schemes WHERE deleted_at IS NULL"},
      {"presentation", "SELECT id, name, NULL, NULL FROM presentations WHERE deleted_at IS NULL"},
      {"version", "SELECT id, name, note, NULL FROM versions WHERE deleted_at IS NULL"},
      {"space", "SELECT id, name, NULL, NULL FROM spaces WHERE deleted_at IS NULL"},
      {"color_swatch", "SELECT id, name, NULL, NULL FROM color_swatches WHERE name IS NOT NULL"},
      {"task_list", "SELECT id, name, NULL, NULL FROM task_lists WHERE deleted_at IS NULL"},
      {"task_group",
       "SELECT g.id, g.name, NULL, l.name FROM task_groups g JOIN task_lists l ON l.id = g.list_id "
       "AND l.deleted_at IS NULL WHERE g.deleted_at IS NULL"},
      {"task",
       "SELECT t.id, t.title, t.notes, l.name FROM tasks t JOIN task_lists l ON l.id = t.list_id "
       "AND l.deleted_at IS NULL WHERE t.deleted_at IS NULL"},
      {"board", "SELECT id, name, NULL, NULL FROM boards WHERE deleted_at IS NULL"},
      {"board_item",
       "SELECT i.id, json_extract(i.data, '$.content'), NULL, b.name FROM board_items i "
       "JOIN boards b ON b.id = i.board_id AND b.deleted_at IS NULL WHERE i.deleted_at IS NULL AND i.type = 'text'"},
      {"drawing",
       "SELECT d.id, d.name, NULL, s.name FROM drawings d LEFT JOIN spaces s ON s.id = d.space_id "
       "WHERE d.deleted_at IS NULL"},
      {"plan_markup",
       "SELECT m.id, json_extract(m.data, '$.text'), NULL, d.name FROM plan_markup_elements m "
       "JOIN drawings d ON d.id = m.drawing_id AND d.deleted_at IS NULL WHERE m.deleted_at IS NULL AND m.kind = 'text'"},
      {"schedule_item",
       "SELECT i.id, i.name, i.notes, parent.name FROM schedule_items i "
       "LEFT JOIN schedule_items parent ON parent.id = i.parent_id WHERE i.deleted_at IS NULL"},
      {"permit_case", "SELECT id, name, NULL, NULL FROM byggesak_cases WHERE deleted_at IS NULL"},
      {"permit_section",
       "SELECT s.id, s.name, concat_ws(' ', s.summary, s.notes), c.name FROM byggesak_sections s "
       "JOIN byggesak_cases c ON c.id = s.case_id AND c.deleted_at IS NULL WHERE s.deleted_at IS NULL"},
      {"permit_slot",
       "SELECT sl.id, sl.title, concat_ws(' ', sl.notes, sl.applicability_note, "
       "(SELECT group_concat(json_extract(e.data, '$.text'), ' ') FROM byggesak_slot_attachments at "
       "JOIN byggesak_overlay_elements e ON e.attachment_id = at.id AND e.deleted_at IS NULL "
       "WHERE at.slot_id = sl.id AND at.deleted_at IS NULL AND at.is_current = 1), "
       "(SELECT group_concat(f.values_json, ' ') FROM byggesak_form_values f WHERE f.attachment_id = sl.current_attachment_id)), "
       "c.name || ' . ' || COALESCE(se.name, '') FROM byggesak_slots sl "
       "JOIN byggesak_cases c ON c.id = sl.case_id AND c.deleted_at IS NULL "
       "LEFT JOIN byggesak_sections se ON se.id = sl.section_id WHERE sl.deleted_at IS NULL"},
      {"correspondence",
       "SELECT r.id, COALESCE(r.counterpart, r.file_name, r.correspondence_date), concat_ws(' ', r.note, r.file_name), "
       "c.name FROM byggesak_correspondence r JOIN byggesak_cases c ON c.id = r.case_id AND c.deleted_at IS NULL "
       "WHERE r.deleted_at IS NULL"},
      {"document",
       "SELECT d.id, d.title, d.content_json, c.name FROM documents d "
       "JOIN byggesak_slots s ON s.id = d.slot_id AND s.deleted_at IS NULL "
       "JOIN byggesak_cases c ON c.id = s.case_id AND c.deleted_at IS NULL WHERE d.deleted_at IS NULL"},
  };
  for (const Run& run : kRuns) {
    auto st = c.prepare(run.sql);
    while (st.step()) {
      sqlite3_stmt* s = st.raw();
      // These views point into the statement's current row and end with the next step. The insert
      // callback has to copy or finish with them before it returns; both callers run their insert
      // inside the callback.
      const std::string_view primary = text(s, 1), secondary = text(s, 2);
      // One of the two texts is enough to be searchable. A record with neither, such as a text
      // item on a board without content, gets no row in the index.
      if (primary.empty() && secondary.empty()) continue;
      insert(run.kind, text(s, 0), primary, secondary, text(s, 3));
    }
  }
}

// The in-project index as the floor keeps it: an in-memory FTS5 table of the
// two texts (with the one-letter prefix index), the rest held beside it.
struct ProjectIndex {
  // Lives in memory and goes away with the object, so the floor's in-project index writes no file.
  Connection db = Connection::open_uri("file::memory:");
  std::vector<RowMeta> rows;

  void build(Connection& project) {
    // Dropping the table first lets build be called again on the same object, as the first-search
    // row does for each of its runs. The table and rows must be renewed together, since rowids are
    // places in rows.
    db.exec("DROP TABLE IF EXISTS search_index");
    db.exec("CREATE VIRTUAL TABLE search_index USING fts5(primary_text, secondary_text, "
            "tokenize = 'unicode61 remove_diacritics 0', prefix = '1')");
    rows.clear();
    // The inserts share one transaction, so the FTS table isn't brought to a commit for each
    // record.
    Transaction tx(db);
    auto ins = db.prepare("INSERT INTO search_index (rowid, primary_text, secondary_text) VALUES (?1, ?2, ?3)");
    record_pass(project, [&](const char* kind, std::string_view id, std::string_view primary,
                             std::string_view secondary, std::string_view context) {
      // Pushed before the insert, so that the size after it is the rowid: the first record gets
      // rowid 1 and sits in rows[0], which is why query subtracts 1.
      rows.push_back({kind, std::string(id), std::string(primary), std::string(context)});
      ins.bind_all(int64_t(rows.size()), primary, secondary).run();
      ins.reset();
    });
    tx.commit();
  }
  // The 500 best, their hits grouped (no snippet: no PDF page is indexed).
  double query() {
    // bm25 gives better matches smaller numbers, so the plain ascending order puts the best first.
    // A hit in the primary text weighs ten times one in the secondary text.
    auto st = db.prepare(
        "SELECT rowid FROM search_index WHERE search_index MATCH ?1 ORDER BY bm25(search_index, 10.0, 1.0) LIMIT 500");
    st.bind(1, kMatch);
    double sum = 0;
    // The keys are views of the kind strings held in rows and the values point at its elements, so
    // rows must not change while the groups are in use.
    std::unordered_map<std::string_view, std::vector<const RowMeta*>> groups;
    while (st.step()) {
      const RowMeta& m = rows[size_t(st.get_int(0) - 1)];
      groups[m.kind].push_back(&m);
      sum += double(m.title.size());
    }
    // The number has no meaning of its own; it depends on the hits and the groups, so that the
    // caller has a result of the work to keep.
    return sum + double(groups.size());
  }
};

// The cross-project store as the floor keeps it: one file, the project's
// rows tagged with its path, and its bookkeeping row.
struct GlobalIndex {
  Connection db;
  explicit GlobalIndex(const std::string& path) : db(Connection::open(path)) {}

  void build(Connection& project, const std::string& project_path) {
    // Both tables are made anew, so a file that already holds an index gives the same result as an
    // empty one.
    db.exec("DROP TABLE IF EXISTS search_index");
    db.exec("DROP TABLE IF EXISTS indexed_projects");
    db.exec("CREATE TABLE indexed_projects (path TEXT PRIMARY KEY, project_name TEXT NOT NULL, file_size INTEGER "
            "NOT NULL, file_mtime TEXT NOT NULL, indexed_at TEXT NOT NULL, unread_pdf_count INTEGER NOT NULL DEFAULT 0)");
    // UNINDEXED columns are stored and returned but never matched. That is why the title is kept
    // apart from primary_text though both get the same text, and why a word in the context yields
    // no hit.
    db.exec("CREATE VIRTUAL TABLE search_index USING fts5(project_path UNINDEXED, kind UNINDEXED, ref_id UNINDEXED, "
            "title UNINDEXED, context UNINDEXED, landing_json UNINDEXED, primary_text, secondary_text, "
            "tokenize = 'unicode61 remove_diacritics 0')");
    Transaction tx(db);
    auto ins = db.prepare(
        "INSERT INTO search_index (project_path, kind, ref_id, title, context, landing_json, primary_text, "
        "secondary_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    record_pass(project, [&](const char* kind, std::string_view id, std::string_view primary,
                             std::string_view secondary, std::string_view context) {
      // The kind is stored as JSON text with its quotes, and the landing as an object such as
      // {"kind":"task","id":"..."}. Both are put together by hand, so kinds and ids must need no
      // escaping.
      ins.bind_all(project_path, json_quoted(kind), id, primary, context,
                   "{\"kind\":\"" + std::string(kind) + "\",\"id\":\"" + std::string(id) + "\"}", primary, secondary)
          .run();
      ins.reset();
    });
    // The bookkeeping row joins the same transaction as the index rows, so the file never shows a
    // project as indexed without its rows. The size is read from the project file itself, which
    // must exist: file_size throws otherwise.
    db.execute("INSERT INTO indexed_projects (path, project_name, file_size, file_mtime, indexed_at) "
               "VALUES (?1, 'Bench', ?2, ?3, ?4)",
               project_path, int64_t(fs::file_size(project_path)), "0", kNow);
    tx.commit();
  }
  // One project: its file looked at, its bookkeeping row, the count of its
  // matching rows and its 20 best.
  double query(const std::string& project_path) {
    struct stat info{};
    ::stat(project_path.c_str(), &info);
    double sum = double(info.st_size);
    auto row = db.prepare(
        "SELECT file_size, file_mtime, indexed_at, unread_pdf_count FROM indexed_projects WHERE path = ?1");
    row.bind(1, project_path);
    sum += touch_all(row);
    // The path column isn't part of the full-text index, so the match finds the candidates and the
    // path is then compared on each of them.
    auto count = db.prepare("SELECT COUNT(*) FROM search_index WHERE search_index MATCH ?1 AND project_path = ?2");
    count.bind_all(kMatch, project_path);
    sum += touch_all(count);
    // bm25 takes its weights in table column order, the unindexed columns included. Six 1s cover
    // project_path to landing_json, so that 10 falls on primary_text and 1 on secondary_text; a
    // column added to the table needs a weight in its place here.
    auto best = db.prepare(
        "SELECT kind, ref_id, title, context, landing_json FROM search_index WHERE search_index MATCH ?1 "
        "AND project_path = ?2 ORDER BY bm25(search_index, 1, 1, 1, 1, 1, 1, 10.0, 1.0) LIMIT 20");
    best.bind_all(kMatch, project_path);
    sum += touch_all(best);
    return sum;
  }
};

// ---- one scale -------------------------------------------------------------

class ScaleRun {
 public:
  // Sets up the two sides: two copies of one generated file, one opened by the program and one by
  // a connection in this process. The directory carries the process id and is emptied first, so
  // that nothing left under that name is reused. The copies must be made before either side opens
  // its file.
  ScaleRun(const Scale& s, bench_session::Table& table)
      : scale_(s), table_(table), dir_(fs::temp_directory_path() / ("mosk-project-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "floor");
    const std::string cached = gen::cached_project(s);
    ours_path_ = (dir_ / "ours.mosk").string();
    floor_path_ = (dir_ / "floor" / "project.mosk").string();
    recent_path_ = (dir_ / "floor" / "recent.json").string();
    // Both copies come from the same source, so the two sides start with equal rows and ids, and
    // the writes of one never reach the other.
    gen::copy_project(cached, ours_path_);
    gen::copy_project(cached, floor_path_);
    write_recent_list(recent_path_, floor_path_);
    today_ = gen::utc_day_number();
    program_.emplace(dir_ / "config");
    program_->call("file_open", {{"path", ours_path_}});
    program_->settle();
    floor_.emplace(mosk::db::open_conn(floor_path_));
  }
  ~ScaleRun() {
    // The program and both connections go first. In WAL mode an open database can hold changes in
    // a file beside the main one, which copying the main file alone would miss, and the directory
    // is about to be removed.
    program_.reset();
    floor_.reset();
    global_.reset();
    // The kept files are named ours.mosk and project.mosk whatever the scale, so a later scale
    // overwrites those of an earlier one.
    if (const char* keep = std::getenv("MOSK_BENCH_KEEP")) {
      fs::create_directories(keep);
      for (const auto& p : {ours_path_, floor_path_})
        fs::copy_file(p, fs::path(keep) / fs::path(p).filename(), fs::copy_options::overwrite_existing);
    }
    // The overload with an error code doesn't throw; an exception leaving a destructor would end
    // the process before the table is printed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The order matters. The reads come first, on copies no row has changed yet; the writes then add
  // products, tasks and links, and the searches index the files with those additions in them.
  void run() {
    reads();
    writes();
    searches();
    files();
  }

 private:
  // Valid while floor_ holds a connection, which the constructor provides and the destructor ends.
  Connection& c() { return *floor_; }
  Sample ours(const std::string& cmd, const Json& args) { return program_->call(cmd, args); }
  // Times one command against its floor and adds the pair to the table under this scale. Both
  // functions can be called repeatedly, so what they do must bear repetition; the write rows keep
  // a counter for each side for that reason. The floor's results are added to sink so that its
  // work has a use.
  void row(const std::string& name, const std::function<Sample()>& o, const std::function<double()>& f) {
    double sink = 0;
    const Pair p = bench_session::pairs(o, [&] { return timed([&] { sink += f(); }); });
    table_.add(scale_.label(), name, p);
  }
  // For commands whose arguments stay the same from call to call; those that need a fresh value
  // each time pass a function to the other overload.
  void row(const std::string& name, const std::string& cmd, const Json& args, const std::function<double()>& f) {
    row(name, [&] { return ours(cmd, args); }, f);
  }
  std::string active_presentation() { return c().query_text("SELECT value FROM meta WHERE key = 'active_presentation_id'"); }

  void reads() {
    row("products_list", "products_list", Json::object(), [&] {
      auto st = c().prepare("SELECT " + product_columns("p") +
                            " FROM products p WHERE p.deleted_at IS NULL AND " + visible() +
                            " ORDER BY p.position, p.created_at");
      return touch_all(st);
    });
    row("products_list_all", "products_list_all", Json::object(), [&] {
      auto st = c().prepare("SELECT " + product_columns("p") +
                            " FROM products p WHERE p.deleted_at IS NULL ORDER BY p.position, p.created_at");
      return touch_all(st);
    });
    row("alternatives_list_all", "alternatives_list_all", Json::object(), [&] {
      // The chosen ids (each live product's effective link), then every
      // live alternative with its flag.
      std::unordered_set<std::string> chosen;
      {
        // Collected as owned strings, because the statement's text is gone after the next step and
        // the set is needed while the second query runs.
        auto st = c().prepare("SELECT sp.chosen_alt_id FROM products p " + effective_join() + "WHERE p.deleted_at IS NULL AND sp.chosen_alt_id IS NOT NULL");
        while (st.step()) chosen.emplace(text(st.raw(), 0));
      }
      auto st = c().prepare(std::string("SELECT ") + kAltColumns +
                            " FROM alternatives WHERE deleted_at IS NULL ORDER BY product_id, position, created_at");
      double sum = 0;
      // Kept outside the loop so that its buffer is reused for the lookups, one per alternative;
      // the set is keyed by std::string and would otherwise need a new string per row.
      std::string key;
      while (st.step()) {
        sum += touch(st.raw());
        key.assign(text(st.raw(), 0));
        // Adds 1 for a chosen alternative and 0 for another, which brings the flag of each row
        // into the result.
        sum += double(chosen.count(key));
      }
      return sum;
    });
    row("alternatives_summaries", "alternatives_summaries", Json::object(), [&] { return summaries(); });
    row("matrix_rows", "matrix_rows", Json::object(), [&] { return matrix(); });
    row("schedule_get_snapshot", "schedule_get_snapshot", Json::object(), [&] { return schedule_snapshot(); });
    row("project_home_snapshot", "project_home_snapshot", Json::object(), [&] {
      const Facts f = gather_facts(c(), today_);
      return double(f.products + f.tasks + int64_t(f.due.size()));
    });
    const std::string presentation = active_presentation();
    row("presentations_resolve", "presentations_resolve", {{"presentationId", presentation}},
        [&] { return resolve(presentation); });
    row("board_items_list", "board_items_list", {{"boardId", "board"}}, [&] {
      // The LEFT JOIN matters for the first count: an item whose parent row doesn't exist at all
      // comes through with parent.id NULL and is counted along with those whose parent is deleted.
      // An inner join would drop it.
      double sum = double(c().query_int(
          "SELECT COUNT(*) FROM board_items i LEFT JOIN board_items parent ON parent.id = i.parent_id "
          "WHERE i.board_id = ?1 AND i.deleted_at IS NULL AND i.parent_id IS NOT NULL "
          "AND (parent.id IS NULL OR parent.deleted_at IS NOT NULL)",
          "board"));
      sum += double(c().query_int("SELECT COUNT(*) FROM board_layers WHERE board_id = ?1 AND is_default = 1 "
                                  "AND deleted_at IS NULL", "board"));
      sum += double(c().query_int("SELECT COUNT(*) FROM board_items WHERE board_id = ?1 AND layer_id IS NULL", "board"));
      auto st = c().prepare(std::string("SELECT ") + kBoardItemColumns +
                            " FROM board_items WHERE board_id = ?1 AND deleted_at IS NULL ORDER BY z_index, created_at");
      st.bind(1, "board");
      return sum + touch_all(st);
    });
    row("byggesak_overlay_elements_list", "byggesak_overlay_elements_list", {{"attachmentId", "drawing"}}, [&] {
      double sum = double(c().query_int("SELECT COUNT(*) FROM byggesak_overlay_layers WHERE attachment_id = ?1 "
                                        "AND is_default = 1 AND deleted_at IS NULL", "drawing"));
      sum += double(c().query_int("SELECT COUNT(*) FROM byggesak_overlay_elements WHERE attachment_id = ?1 "
                                  "AND layer_id IS NULL", "drawing"));
      auto st = c().prepare(
          "SELECT id, attachment_id, page_index, type, x, y, width, height, z_index, data, created_at, updated_at, "
          "rotation, layer_id FROM byggesak_overlay_elements WHERE attachment_id = ?1 AND deleted_at IS NULL "
          "ORDER BY page_index, z_index, created_at");
      st.bind(1, "drawing");
      return sum + touch_all(st);
    });
    row("tasks_due_or_urgent", "tasks_due_or_urgent", {{"scope", "project"}},
        [&] { return double(due_or_urgent(c(), today_).size()); });
    // tasks_create later adds its tasks to this same list, so running the reads before the writes
    // keeps this one at its generated length.
    row("tasks_list", "tasks_list", {{"scope", "project"}, {"listId", gen::list_id(3)}}, [&] {
      auto st = c().prepare(std::string("SELECT ") + kTaskColumns +
                            " FROM tasks WHERE list_id = ?1 AND deleted_at IS NULL ORDER BY position, created_at");
      st.bind(1, gen::list_id(3));
      return touch_all(st);
    });
  }

  double summaries() {
    // The project's own rates apply where a chosen alternative has no override.
    double vat = c().query_double("SELECT vat_rate_pct FROM project LIMIT 1");
    double markup = c().query_double("SELECT markup_pct FROM project LIMIT 1");
    // One row per live product: its effective link's chosen alternative
    // with its columns, the count of its live alternatives, the chosen
    // one's place, and the cover alternative (the chosen one when pictured,
    // else the first pictured live one).
    auto st = c().prepare(
        "SELECT p.id, p.demand_qty, p.demand_unit, p.waste_factor_pct, p.ceiling_height_mm, p.wallpaper_trim_mm, "
        "(SELECT COUNT(*) FROM alternatives x WHERE x.product_id = p.id AND x.deleted_at IS NULL), sp.chosen_alt_id, "
        "CASE WHEN EXISTS (SELECT 1 FROM alternative_images ai WHERE ai.alt_id = sp.chosen_alt_id) THEN sp.chosen_alt_id "
        "ELSE (SELECT x.id FROM alternatives x WHERE x.product_id = p.id AND x.deleted_at IS NULL "
        "AND EXISTS (SELECT 1 FROM alternative_images ai WHERE ai.alt_id = x.id) ORDER BY x.position LIMIT 1) END, "
        "a.unit_price, a.qty, a.coverage_per_unit, a.coverage_unit, a.units_to_buy_override, a.currency, "
        "a.vat_rate_pct_override, a.markup_pct_override, a.pattern_repeat_mm, a.pattern_match_type, a.height_mm, "
        "a.waste_pct_override, a.manufacturer, a.model, a.unit, a.source_url, a.sold_as, "
        "(SELECT COUNT(*) FROM alternatives x WHERE x.product_id = p.id AND x.deleted_at IS NULL "
        "AND x.position < a.position) FROM products p " +
        effective_join() + "LEFT JOIN alternatives a ON a.id = sp.chosen_alt_id WHERE p.deleted_at IS NULL");
    // Prepared once and bound anew for each product that has a cover, as one gallery is read per
    // product.
    auto gallery = c().prepare("SELECT hash FROM alternative_images WHERE alt_id = ?1 ORDER BY position, downloaded_at DESC");
    double sum = 0;
    std::string cover;
    while (st.step()) {
      sqlite3_stmt* s = st.raw();
      sum += touch(s);
      // Column 9 is the chosen alternative's unit price. It is NULL both when nothing is chosen,
      // as the LEFT JOIN then finds no row, and when the choice has no price; neither gets a price
      // line. The numbers follow the SELECT list, with the VAT override in 15 and the markup
      // override in 16, so a column put in before them shifts them all.
      if (const auto price = opt_double(s, 9))
        sum += price_line(*price, opt_double(s, 10), opt_double(s, 1), sqlite3_column_double(s, 3), opt_double(s, 11),
                          opt_double(s, 13), opt_double(s, 16).value_or(markup), opt_double(s, 15).value_or(vat))
                   .total;
      // No chosen alternative with a picture and no other live one with a picture: there is no
      // gallery to read.
      if (sqlite3_column_type(s, 8) == SQLITE_NULL) continue;
      // Copied out of the row into a string that outlives the gallery's steps, and whose buffer
      // serves the next product too.
      cover.assign(text(s, 8));
      gallery.bind(1, cover);
      sum += touch_all(gallery);
      gallery.reset();
    }
    return sum;
  }

  double matrix() {
    const double vat = c().query_double("SELECT vat_rate_pct FROM project LIMIT 1");
    const double markup = c().query_double("SELECT markup_pct FROM project LIMIT 1");
    // Pin counts added up per product over the active version. It is read once ahead of the main
    // query, so each line needs one lookup and not a query.
    std::unordered_map<std::string, double> pins;
    {
      auto st = c().prepare(
          "SELECT product_id, SUM(count) FROM plan_pins WHERE deleted_at IS NULL "
          "AND version_id = (SELECT value FROM meta WHERE key = 'active_version_id') GROUP BY product_id");
      while (st.step()) pins[st.get_text(0)] = st.get_double(1);
    }
    // One row per link between a scheme and a product, so a product in three schemes comes three
    // times, each with the choice made in that scheme, and is priced each time. A link without a
    // choice stays in, with NULL in the alternative's columns.
    auto st = c().prepare(
        "SELECT s.id, s.name, s.room, p.id, p.ref_code, p.name, p.room, p.status, p.category, p.demand_qty, "
        "p.demand_unit, p.waste_factor_pct, sp.chosen_alt_id, a.name, a.manufacturer, a.model, a.notes, a.qty, "
        "a.unit_price, a.currency, a.coverage_per_unit, a.coverage_unit, a.units_to_buy_override, "
        "a.vat_rate_pct_override, a.markup_pct_override, a.pattern_repeat_mm, a.pattern_match_type, a.height_mm, "
        "a.waste_pct_override, p.ceiling_height_mm, p.wallpaper_trim_mm "
        "FROM schemes s JOIN scheme_products sp ON sp.scheme_id = s.id "
        "JOIN products p ON p.id = sp.product_id AND p.deleted_at IS NULL "
        "LEFT JOIN alternatives a ON a.id = sp.chosen_alt_id WHERE s.deleted_at IS NULL "
        "ORDER BY s.room, s.position, s.created_at, sp.position, p.created_at");
    double sum = 0;
    while (st.step()) {
      sqlite3_stmt* s = st.raw();
      sum += touch(s);
      // With no pins at all this skips building a string and looking it up for each line.
      if (!pins.empty()) sum += pins.count(std::string(text(s, 3)));
      // The same pricing as in summaries with the positions of this SELECT: price 18, quantity 17,
      // demand 9, VAT override 23 and markup override 24.
      if (const auto price = opt_double(s, 18))
        sum += price_line(*price, opt_double(s, 17), opt_double(s, 9), sqlite3_column_double(s, 11), opt_double(s, 20),
                          opt_double(s, 22), opt_double(s, 24).value_or(markup), opt_double(s, 23).value_or(vat))
                   .total;
    }
    return sum;
  }

  double schedule_snapshot() {
    double sum = 0;
    auto items = c().prepare("SELECT * FROM schedule_items WHERE deleted_at IS NULL ORDER BY position, created_at");
    sum += touch_all(items);
    auto links = c().prepare("SELECT * FROM schedule_dependencies WHERE deleted_at IS NULL ORDER BY created_at");
    sum += touch_all(links);
    auto calendars = c().prepare(
        "SELECT id, name, work_week, is_default, created_at, updated_at FROM calendars WHERE deleted_at IS NULL "
        "ORDER BY is_default DESC, created_at");
    // Run once per calendar while the outer query stays open, so it has to be a statement of its
    // own and be reset before the next calendar is bound.
    auto exceptions = c().prepare(
        "SELECT id, calendar_id, date, working, label FROM calendar_exceptions WHERE calendar_id = ?1 "
        "AND deleted_at IS NULL ORDER BY date");
    while (calendars.step()) {
      sum += touch(calendars.raw());
      exceptions.bind(1, std::string(text(calendars.raw(), 0)));
      sum += touch_all(exceptions);
      exceptions.reset();
    }
    auto meta = c().prepare("SELECT value FROM meta WHERE key = 'schedule_data_date'");
    sum += touch_all(meta);
    auto baselines = c().prepare(
        "SELECT id, name, captured_at, is_active, created_at, updated_at FROM schedule_baselines "
        "WHERE deleted_at IS NULL ORDER BY captured_at");
    sum += touch_all(baselines);
    auto bars = c().prepare(
        "SELECT b.item_id, b.bl_start, b.bl_finish, b.bl_duration_days FROM schedule_baseline_bars b "
        "JOIN schedule_baselines l ON l.id = b.baseline_id AND l.is_active = 1 AND l.deleted_at IS NULL");
    sum += touch_all(bars);
    // Gives each schedule item its number of linked tasks and how many are done. Items without
    // tasks have no row here.
    auto links_to_tasks = c().prepare(
        "SELECT schedule_item_id, COUNT(*), COALESCE(SUM(done), 0) FROM tasks WHERE schedule_item_id IS NOT NULL "
        "AND deleted_at IS NULL GROUP BY schedule_item_id");
    sum += touch_all(links_to_tasks);
    // Two rows are enough to tell a single live case from several, so no more are read.
    auto permit = c().prepare(
        "SELECT permit_granted_date, application_submitted_date, review_track, country, "
        "extended_processing_deadline_date, supplement_requested_date, supplement_provided_date "
        "FROM byggesak_cases WHERE deleted_at IS NULL LIMIT 2");
    return sum + touch_all(permit);
  }

  // Each mapped space governs its own subtree down to the next mapped space;
  // the products of its scheme there, by position, each listed once.
  double resolve(const std::string& presentation) {
    // m holds the mapped live spaces, and sub walks down from each of them but stops at a space
    // that is mapped itself. If a floor and its room B are mapped and its room A is not, the
    // floor's scheme covers the floor and A, while B starts a walk of its own with its own scheme.
    auto st = c().prepare(
        "WITH RECURSIVE m AS (SELECT ps.space_id, s.name, ps.scheme_id FROM presentation_spaces ps "
        "JOIN spaces s ON s.id = ps.space_id AND s.deleted_at IS NULL WHERE ps.presentation_id = ?1), "
        "sub(root, id) AS (SELECT space_id, space_id FROM m UNION ALL SELECT sub.root, c.id FROM sub "
        "JOIN spaces c ON c.parent_id = sub.id AND c.deleted_at IS NULL WHERE c.id NOT IN (SELECT space_id FROM m)) "
        "SELECT " + product_columns("p") + " FROM m JOIN sub ON sub.root = m.space_id "
        "JOIN products p ON p.space_id = sub.id AND p.deleted_at IS NULL "
        "JOIN scheme_products sp ON sp.scheme_id = m.scheme_id AND sp.product_id = p.id "
        "ORDER BY m.name, m.space_id, p.position, p.created_at");
    st.bind(1, presentation);
    // A space mapped twice would bring its products twice. emplace reports false for an id already
    // seen, so the first row in the order counts and later ones are passed over.
    std::unordered_set<std::string> seen;
    double sum = 0;
    while (st.step())
      if (seen.emplace(text(st.raw(), 0)).second) sum += touch(st.raw());
    return sum;
  }

  void writes() {
    // One counter for each side, here and in the rows below. Each side writes to its own file and
    // starts from 0, so the same call number does the same work on both.
    int created = 0, floor_created = 0;
    row(
        "products_create", [&] {
          // The pairs in the braces are evaluated from left to right, so the name takes the number
          // before the room's created++ raises it: the first call makes "New 0" in room 0, the
          // second "New 1" in room 1. Swapping the two would put them out of step with
          // create_product.
          return ours("products_create", {{"name", "New " + std::to_string(created)},
                                          {"room", gen::room_name(created++ % scale_.rooms())}});
        },
        [&] { return create_product(floor_created++); });
    int note = 0, floor_note = 0;
    row(
        "products_update_field note", [&] {
          // The value changes from N0 to N1 and on, so each call has a real change to store and
          // log.
          return ours("products_update_field",
                      {{"id", gen::product_id(5)}, {"field", "requirement_note"}, {"value", "N" + std::to_string(note++)}});
        },
        [&] { return update_product_note(floor_note++); });
    int dep = 0, floor_dep = 0;
    row(
        "schedule_create_dependency", [&] {
          const auto [pred, succ] = middle_link(dep++);
          return ours("schedule_create_dependency", {{"predId", gen::item_id(pred)},
                                                     {"succId", gen::item_id(succ)},
                                                     {"depType", "FS"},
                                                     {"lagDays", 0},
                                                     {"lagElapsed", false}});
        },
        [&] { return create_dependency(floor_dep++); });
    int task = 0, floor_task = 0;
    row(
        "tasks_create", [&] {
          return ours("tasks_create",
                      {{"scope", "project"}, {"listId", gen::list_id(3)}, {"title", "New " + std::to_string(task++)}});
        },
        [&] { return create_task(floor_task++); });
    // The top-level tasks of one list, reversed each time.
    std::vector<std::string> order, floor_order;
    {
      // Read from the floor's file and used for both sides, which works because both files were
      // copied from one and hold the same ids. Subtasks are left out, as the command is given a
      // null parent.
      auto st = c().prepare("SELECT id FROM tasks WHERE list_id = ?1 AND parent_task_id IS NULL AND deleted_at IS NULL "
                            "ORDER BY position");
      st.bind(1, gen::list_id(4));
      while (st.step()) order.push_back(st.get_text(0));
      floor_order = order;
    }
    row(
        "tasks_reorder", [&] {
          // Reversing the list that the last call stored makes each call ask for a new order; the
          // second call brings back the first order.
          std::reverse(order.begin(), order.end());
          return ours("tasks_reorder",
                      {{"scope", "project"}, {"listId", gen::list_id(4)}, {"parentTaskId", nullptr}, {"orderedIds", order}});
        },
        [&] {
          std::reverse(floor_order.begin(), floor_order.end());
          return reorder_tasks(floor_order);
        });
    int geometry = 0, floor_geometry = 0;
    row(
        "board_items_update_geometry", [&] {
          return ours("board_items_update_geometry",
                      {{"id", "frame-7-3"}, {"x", 10 + geometry++}, {"y", 20}, {"width", 120}, {"height", 90}});
        },
        [&] {
          // The pattern of the floor's writes: the change and its log row in one transaction, the
          // commit, and then the row read back as the answer.
          Transaction tx(c());
          c().execute("UPDATE board_items SET x = ?2, y = 20, width = 120, height = 90, updated_at = ?3 "
                      "WHERE id = ?1 AND deleted_at IS NULL",
                      "frame-7-3", double(10 + floor_geometry++), kNow);
          log_and_stamp(c(), "board_items", "frame-7-3", "update", "geometry", std::nullopt, std::nullopt);
          tx.commit();
          auto st = c().prepare(std::string("SELECT ") + kBoardItemColumns + " FROM board_items WHERE id = ?1");
          st.bind(1, "frame-7-3");
          return touch_all(st);
        });
    int alt_note = 0, floor_alt_note = 0;
    row(
        "alternatives_update_field notes", [&] {
          return ours("alternatives_update_field",
                      {{"id", gen::alt_id(7, 1)}, {"field", "notes"}, {"value", "N" + std::to_string(alt_note++)}});
        },
        [&] {
          const std::string id = gen::alt_id(7, 1), value = "N" + std::to_string(floor_alt_note++);
          Transaction tx(c());
          // Read before the update, which would overwrite it, and inside the same transaction, so
          // the logged old value is the one replaced. Without an old text the log gets the JSON
          // word null, unquoted.
          const auto old = c().query_opt_text("SELECT notes FROM alternatives WHERE id = ?1 AND deleted_at IS NULL", id);
          c().execute("UPDATE alternatives SET notes = ?2, updated_at = ?3 WHERE id = ?1", id, value, kNow);
          log_and_stamp(c(), "alternatives", id, "update", "notes", old ? json_quoted(*old) : "null", json_quoted(value));
          tx.commit();
          auto st = c().prepare(std::string("SELECT ") + kAltColumns + " FROM alternatives WHERE id = ?1 AND deleted_at IS NULL");
          st.bind(1, id);
          return touch_all(st);
        });
    int start = 0, floor_start = 0;
    row(
        "schedule_set_planned_start", [&] {
          // The remainder is taken before the 10 is added, so the days go from 10 to 19 and begin
          // again: the twelfth call sends 2025-02-11. They have two digits throughout, which keeps
          // the date well formed.
          return ours("schedule_set_planned_start",
                      {{"id", gen::item_id(100)}, {"date", "2025-02-" + std::to_string(10 + start++ % 10)}});
        },
        [&] {
          const std::string id = gen::item_id(100), value = "2025-02-" + std::to_string(10 + floor_start++ % 10);
          Transaction tx(c());
          const auto old = c().query_opt_text("SELECT planned_start FROM schedule_items WHERE id = ?1 AND deleted_at IS NULL", id);
          c().execute("UPDATE schedule_items SET planned_start = ?2, updated_at = ?3 WHERE id = ?1", id, value, kNow);
          log_and_stamp(c(), "schedule_items", id, "update", "planned_start", old ? json_quoted(*old) : "null", json_quoted(value));
          tx.commit();
          auto st = c().prepare("SELECT * FROM schedule_items WHERE id = ?1");
          st.bind(1, id);
          return touch_all(st);
        });
  }

  double create_product(int n) {
    // The product's number decides its room, in step with the command's side: with n one above the
    // last room, it starts again at the first.
    const std::string room = gen::room_name(n % scale_.rooms()), id = "floor-product-" + std::to_string(n);
    Transaction tx(c());
    // Stays empty when no live room has that name, and the product is then stored with a NULL
    // space.
    const auto space = c().query_opt_text(
        "SELECT id FROM spaces WHERE kind = 'room' AND name = ?1 AND deleted_at IS NULL ORDER BY position LIMIT 1", room);
    const std::string scheme = c().query_text(
        "SELECT scheme_id FROM presentation_rooms WHERE presentation_id = (SELECT value FROM meta WHERE key = "
        "'active_presentation_id') AND room = ?1",
        room);
    // One past the last live product of the scheme. In a scheme without live products MAX is NULL,
    // COALESCE turns it into 0 and the position becomes 1.
    const double position = c().query_double(
        "SELECT COALESCE(MAX(p.position), 0) + 1 FROM scheme_products sp JOIN products p ON p.id = sp.product_id "
        "AND p.deleted_at IS NULL WHERE sp.scheme_id = ?1",
        scheme);
    // The reference code: the format, the room's prefix (made when missing)
    // and the next number.
    c().query_opt_text("SELECT value FROM meta WHERE key = 'ref_code_format'");
    if (!c().query_opt_text("SELECT prefix FROM room_prefixes WHERE room_name = ?1", room))
      c().execute("INSERT INTO room_prefixes (room_name, prefix) VALUES (?1, ?2) ON CONFLICT DO NOTHING", room,
                  "R" + std::to_string(n % scale_.rooms()));
    // The number is read and raised in the transaction that inserts the product, so a number
    // counts as used just when its product is stored. If the row holds 10001, the product gets
    // R-10001 and the row 10002; with no row the count starts at 1.
    const int64_t seq = std::stoll(c().query_opt_text("SELECT value FROM meta WHERE key = 'next_product_seq'").value_or("1"));
    c().execute("INSERT INTO meta (key, value) VALUES ('next_product_seq', ?1) "
                "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                std::to_string(seq + 1));
    c().execute("INSERT INTO products (id, ref_code, name, room, space_id, position, created_at, updated_at, updated_by) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, 'solo')",
                id, "R-" + std::to_string(seq), "New " + std::to_string(n), room, space, position, kNow);
    c().execute("INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?4)",
                scheme, id, position, kNow);
    log_and_stamp(c(), "products", id, "insert", std::nullopt, std::nullopt, std::nullopt);
    tx.commit();
    auto st = c().prepare("SELECT " + product_columns("p") + " FROM products p WHERE p.id = ?1 AND p.deleted_at IS NULL");
    st.bind(1, id);
    return touch_all(st);
  }

  // The floor of products_update_field for the same product and values as the command; the old
  // note has to be fetched before the update for the log.
  double update_product_note(int n) {
    const std::string id = gen::product_id(5), value = "N" + std::to_string(n);
    Transaction tx(c());
    const auto old = c().query_opt_text("SELECT requirement_note FROM products WHERE id = ?1 AND deleted_at IS NULL", id);
    c().execute("UPDATE products SET requirement_note = ?2, updated_at = ?3 WHERE id = ?1", id, value, kNow);
    log_and_stamp(c(), "products", id, "update", "requirement_note", old ? json_quoted(*old) : "null", json_quoted(value));
    tx.commit();
    auto st = c().prepare("SELECT " + product_columns("p") + " FROM products p WHERE p.id = ?1 AND p.deleted_at IS NULL");
    st.bind(1, id);
    return touch_all(st);
  }

  // A new forward link between items in the middle of the chain, where
  // many follow.
  std::pair<int, int> middle_link(int n) const {
    // The offset steps by 37 through 0 to 399, and as 37 and 400 share no factor, 400 calls pass
    // before a predecessor repeats. Call 11 gives 407 % 400 = 7, so the predecessor is items / 2 -
    // 193 and its successor 36 further on. The successor lies at most 273 past the middle, so the
    // chain needs more than 546 items.
    const int pred = scale_.items() / 2 - 200 + (n * 37) % 400;
    return {pred, pred + 25 + n % 50};
  }

  // The link inserted, then what the schedule computation reads (the live
  // items and links in their orders, the default calendar with its
  // exceptions, the data date) and the loop check over them (a topological
  // order of the activities) with a forward pass.
  double create_dependency(int n) {
    const auto [pred, succ] = middle_link(n);
    const std::string id = "floor-dep-" + std::to_string(n);
    Transaction tx(c());
    // Both ends are checked before the link is written. The throw leaves the function ahead of the
    // commit.
    for (const std::string& item : {gen::item_id(pred), gen::item_id(succ)})
      if (c().query_int("SELECT COUNT(*) FROM schedule_items WHERE id = ?1 AND deleted_at IS NULL", item) == 0)
        throw std::runtime_error("schedule item not found");
    // Inserted before the links are read below, so the loop check includes the new link.
    c().execute("INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, "
                "updated_at, updated_by) VALUES (?1, ?2, ?3, 'FS', 0, 0, ?4, ?4, 'solo')",
                id, gen::item_id(pred), gen::item_id(succ), kNow);
    // Maps an item's id to its place in duration, which has an entry for each live item in the
    // order read.
    std::unordered_map<std::string, int> index;
    std::vector<int> duration;
    {
      auto st = c().prepare(
          "SELECT id, parent_id, duration_days, planned_start, constraint_type, constraint_date FROM schedule_items "
          "WHERE deleted_at IS NULL ORDER BY position, created_at");
      std::unordered_set<std::string> parents;
      while (st.step()) {
        sqlite3_stmt* s = st.raw();
        if (sqlite3_column_type(s, 1) != SQLITE_NULL) parents.emplace(text(s, 1));
        index.emplace(std::string(text(s, 0)), int(duration.size()));
        // A missing or negative duration counts as 0, since SQLite returns 0 for a NULL read as an
        // integer.
        duration.push_back(std::max(0, sqlite3_column_int(s, 2)));
      }
      // Items that have children lose their id here, so links to them are ignored. Their entries
      // in duration remain, with no incoming links, and they still pass through the queue; the
      // count compared at the end depends on that.
      for (const auto& p : parents) index.erase(p);
    }
    std::vector<std::vector<std::pair<int, int>>> out(duration.size());
    std::vector<int> indegree(duration.size());
    {
      auto st = c().prepare(
          "SELECT pred_id, succ_id, type, lag_days FROM schedule_dependencies WHERE deleted_at IS NULL ORDER BY created_at");
      std::string a, b;
      while (st.step()) {
        a.assign(text(st.raw(), 0));
        b.assign(text(st.raw(), 1));
        const auto x = index.find(a), y = index.find(b);
        // Leaves out a link when either end is deleted or is an item with children. Counting such
        // a link in indegree would keep its successor waiting for good and look like a loop.
        if (x == index.end() || y == index.end()) continue;
        out[size_t(x->second)].emplace_back(y->second, sqlite3_column_int(st.raw(), 3));
        ++indegree[size_t(y->second)];
      }
    }
    auto calendar = c().prepare(
        "SELECT c.work_week, e.date, e.working FROM calendars c LEFT JOIN calendar_exceptions e "
        "ON e.calendar_id = c.id AND e.deleted_at IS NULL WHERE c.id = (SELECT id FROM calendars WHERE is_default = 1 "
        "AND deleted_at IS NULL ORDER BY created_at LIMIT 1)");
    double sum = touch_all(calendar);
    c().query_opt_text("SELECT value FROM meta WHERE key = 'schedule_data_date'");
    // The queue starts with the items nothing leads to and doubles as the finished order, as items
    // are never taken out of it. Early starts begin at 0.
    std::vector<int> queue, early(duration.size());
    for (size_t i = 0; i < duration.size(); ++i)
      if (indegree[i] == 0) queue.push_back(int(i));
    for (size_t head = 0; head < queue.size(); ++head) {
      const int n0 = queue[head];
      for (const auto& [m, lag] : out[size_t(n0)]) {
        // A successor starts after its latest predecessor: one that starts at day 3 and lasts 5
        // with a lag of 2 gives 10, and an earlier value of 8 gives way to it. Days are simply
        // added up; the calendar read above isn't applied.
        early[size_t(m)] = std::max(early[size_t(m)], early[size_t(n0)] + duration[size_t(n0)] + lag);
        // An item is queued when its last incoming link has been counted, so its early start is
        // final before it is passed on.
        if (--indegree[size_t(m)] == 0) queue.push_back(m);
      }
    }
    // Items on a loop keep waiting for each other and never reach the queue, so a short queue
    // means a loop. The check stands before the commit, so a link that closes one isn't committed.
    if (queue.size() < duration.size()) throw std::runtime_error("the new link closes a loop");
    log_and_stamp(c(), "schedule_dependencies", id, "create", std::nullopt, std::nullopt, gen::item_id(succ));
    tx.commit();
    auto st = c().prepare("SELECT * FROM schedule_dependencies WHERE id = ?1");
    st.bind(1, id);
    // The last early start brings the forward pass into the result. The vector can't be empty
    // here, as both ends of the link were found live.
    return sum + touch_all(st) + double(early.back());
  }

  double create_task(int n) {
    const std::string id = "floor-task-" + std::to_string(n);
    Transaction tx(c());
    // Only live top-level tasks of the list count towards the place, so a new task follows them
    // even if a subtask or deleted task has a higher position. An empty list gives 1.
    const double position = c().query_double(
        "SELECT COALESCE(MAX(position), 0) + 1 FROM tasks WHERE list_id = ?1 AND parent_task_id IS NULL "
        "AND deleted_at IS NULL",
        gen::list_id(3));
    c().execute("INSERT INTO tasks (id, list_id, title, position, created_at, updated_at, updated_by) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'solo')",
                id, gen::list_id(3), "New " + std::to_string(n), position, kNow);
    log_and_stamp(c(), "tasks", id, "insert", std::nullopt, std::nullopt, std::nullopt);
    tx.commit();
    auto st = c().prepare(std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, id);
    return touch_all(st);
  }

  // The id sets compared, each position written, one change-log row with
  // the order as given, and the list read back.
  double reorder_tasks(const std::vector<std::string>& ids) {
    Transaction tx(c());
    std::unordered_set<std::string> live;
    {
      auto st = c().prepare("SELECT id FROM tasks WHERE list_id = ?1 AND parent_task_id IS NULL AND deleted_at IS NULL");
      st.bind(1, gen::list_id(4));
      while (st.step()) live.emplace(text(st.raw(), 0));
    }
    const std::unordered_set<std::string> requested(ids.begin(), ids.end());
    // Sets compare without regard to order, so any order of the live tasks passes, while a
    // missing, deleted or foreign id throws before a position is written.
    if (requested != live) throw std::runtime_error("id set mismatch");
    auto update = c().prepare("UPDATE tasks SET position = ?1, updated_at = ?2 WHERE id = ?3");
    std::string logged = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
      // Positions are written as 1, 2, 3 in the order given, so old gaps and fractions disappear.
      update.bind_all(double(i + 1), kNow, ids[i]).run();
      update.reset();
      // Builds a JSON array as it goes: the first id gets no comma, so two ids give ["a","b"]. The
      // ids must need no escaping.
      logged += (i ? ",\"" : "\"") + ids[i] + "\"";
    }
    logged += "]";
    // The row id is "*" because the log row speaks for the whole list and not for one task.
    log_and_stamp(c(), "tasks", "*", "reorder", std::nullopt, std::nullopt, logged);
    tx.commit();
    // No filter on the parent here, unlike the set above: the answer holds the subtasks of the
    // list too.
    auto st = c().prepare(std::string("SELECT ") + kTaskColumns +
                          " FROM tasks WHERE list_id = ?1 AND deleted_at IS NULL ORDER BY position, created_at");
    st.bind(1, gen::list_id(4));
    return touch_all(st);
  }

  void searches() {
    // The first search after opening builds the index: ours closes and
    // opens the project (untimed) before each; the floor builds its own.
    ProjectIndex index;
    row(
        "search_project (first after opening)", [&] {
          // The closing and opening are repeated for each sample, as the index would otherwise be
          // there from the search before. Just the sample of the last call is returned.
          program_->call("file_close", Json::object());
          program_->call("file_open", {{"path", ours_path_}});
          program_->settle();
          return ours("search_project", {{"query", kQuery}});
        },
        [&] {
          index.build(c());
          return index.query();
        });
    // Needs the row above to have run: the floor searches the index that its last build left in
    // the object, and the program the one from its last first search.
    row("search_project (kept index)", "search_project", {{"query", kQuery}}, [&] { return index.query(); });
    // The cross-project index of the open project, made once.
    program_->call("global_search_reindex_if_stale", {{"path", ours_path_}, {"projectName", "Bench"}});
    program_->settle();
    // Made after the writes and outside the timed functions, so the row below measures the query
    // alone. The index stores floor_path_ with its rows, and the query must be given that same
    // path to find them.
    global_.emplace((dir_ / "floor" / "global_search.db").string());
    global_->build(c(), floor_path_);
    row("global_search_query", "global_search_query", {{"query", kQuery}}, [&] { return global_->query(floor_path_); });
  }

  void files() {
    // Hands over floor_ itself and not the connection in it. This is the last step of run, so no
    // later row depends on what c() returns afterwards.
    file_rows(*program_, ours_path_, floor_, floor_path_, recent_path_, today_,
              [&](const std::string& name, const Pair& p) { table_.add(scale_.label(), name, p); });
  }

  Scale scale_;
  bench_session::Table& table_;
  fs::path dir_;
  std::string ours_path_, floor_path_, recent_path_;
  int64_t today_ = 0;
  // Held as optionals so that the constructor can start them after the files are in place and the
  // destructor can end them before the directory is removed. global_ stays empty until searches
  // fills it.
  std::optional<MoskProgram> program_;
  std::optional<Connection> floor_;
  std::optional<GlobalIndex> global_;
};

}  // namespace

// Runs the chosen scales one after the other into one table. SIGPIPE is ignored because writing to
// a program that has ended would otherwise kill this process; the write then fails with an error
// instead.
int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string only = std::getenv("MOSK_BENCH_SCALES") ? std::getenv("MOSK_BENCH_SCALES") : "";
  bench_session::Table table;
  for (const Scale s : {Scale{1}, Scale{5}}) {
    // The label is looked for inside the variable's text, so a value that names both scales runs
    // both, and an unset or empty one leaves none out.
    if (!only.empty() && only.find(s.label()) == std::string::npos) continue;
    std::fprintf(stderr, "== %s\n", s.label().c_str());
    // The temporary is destroyed at the end of this statement, which ends the program and removes
    // the directory. The next scale uses the same directory name, as the process id is the same,
    // so the two must not overlap.
    ScaleRun(s, table).run();
  }
  table.print();
  return 0;
}
