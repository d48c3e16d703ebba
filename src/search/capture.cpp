/*
 * Notes which rows of the watched tables change and later turns those notes into the search
 * records they touch. Temporary triggers, set up by install, write a table name and key into a
 * temporary table for every watched insert, update and delete. take reads and empties that table,
 * then a Resolver expands each note into the record itself and its dependent records. Because the
 * table and triggers are temporary, they belong to one connection: changes made through another
 * are not noted, and install has to run on each connection that should be captured.
 */
#include "search/capture.h"

#include <array>
#include <string_view>
#include <vector>

#include "records/search.h"
#include "search/kinds.h"
#include "search/watched.h"

namespace mosk::search::capture {

namespace {

using records::SearchKind;

// Qualified with temp for the statements run directly from here; the trigger bodies use the bare
// name.
constexpr std::string_view kNotes = "temp.mosk_search_changed";

// The primary key together with INSERT OR IGNORE folds repeated changes, so a row updated ten
// times leaves one note. Null keys don't count as equal in SQLite, so those notes can repeat.
std::string install_script() {
  std::string sql = "CREATE TEMP TABLE IF NOT EXISTS mosk_search_changed (tbl TEXT NOT NULL, key TEXT, "
                    "PRIMARY KEY (tbl, key));\n";
  for (const auto& w : kWatchedTables) {
    const std::string table(w.table), key(w.key);
    // A trigger's statements name tables unqualified; a temporary trigger
    // finds the temporary table first.
    const std::string note = "INSERT OR IGNORE INTO mosk_search_changed (tbl, key) VALUES ('" + table + "', ";
    const std::string name = "mosk_search_" + table;
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_ins AFTER INSERT ON main." + table + " BEGIN " + note +
           "NEW." + key + "); END;\n";
    // Fires only for updates that set one of the listed columns. Both keys are noted because the
    // key itself may change: going from 'a' to 'b' leaves a note for each, while an unchanged key
    // makes the second insert a no-op.
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_upd AFTER UPDATE OF " + std::string(w.columns) +
           " ON main." + table + " BEGIN " + note + "OLD." + key + "); " + note + "NEW." + key + "); END;\n";
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_del AFTER DELETE ON main." + table + " BEGIN " + note +
           "OLD." + key + "); END;\n";
  }
  return sql;
}

// Expands one note at a time into the shared Affected. The changed row's own id is added without
// looking whether the row still exists, so deleted rows are reported too; dependent rows are
// looked up and only live ones are added.
class Resolver {
 public:
  Resolver(db::Connection& conn, Affected& out) : conn_(conn), out_(out) {}

  void resolve(std::string_view table, const std::string& key) {
    if (table == "products") {
      own(SearchKind::Product, key);
      rows(SearchKind::Alternative, "SELECT id FROM alternatives WHERE product_id = ?1 AND deleted_at IS NULL", key);
    } else if (table == "spaces") {
      own(SearchKind::Space, key);
      rows(SearchKind::Product, "SELECT id FROM products WHERE space_id = ?1 AND deleted_at IS NULL", key);
      rows(SearchKind::Drawing, "SELECT id FROM drawings WHERE space_id = ?1 AND deleted_at IS NULL", key);
    } else if (table == "alternatives" || table == "alternative_documents") {
      own(SearchKind::Alternative, key);
    } else if (table == "schemes") {
      own(SearchKind::Scheme, key);
    } else if (table == "presentations") {
      own(SearchKind::Presentation, key);
    } else if (table == "versions") {
      own(SearchKind::Version, key);
    } else if (table == "color_swatches") {
      own(SearchKind::ColorSwatch, key);
    } else if (table == "task_lists") {
      own(SearchKind::TaskList, key);
      rows(SearchKind::TaskGroup, "SELECT id FROM task_groups WHERE list_id = ?1 AND deleted_at IS NULL", key);
      rows(SearchKind::Task, "SELECT id FROM tasks WHERE list_id = ?1 AND deleted_at IS NULL", key);
    } else if (table == "task_groups") {
      own(SearchKind::TaskGroup, key);
    } else if (table == "tasks") {
      own(SearchKind::Task, key);
    } else if (table == "boards") {
      own(SearchKind::Board, key);
      // Only text items follow a change of their board, whereas a changed item is added below
      // whatever its type.
      rows(SearchKind::BoardItem,
           "SELECT id FROM board_items WHERE board_id = ?1 AND deleted_at IS NULL AND type = 'text'", key);
    } else if (table == "board_items") {
      own(SearchKind::BoardItem, key);
    } else if (table == "drawings") {
      own(SearchKind::Drawing, key);
      rows(SearchKind::PlanMarkup,
           "SELECT id FROM plan_markup_elements WHERE drawing_id = ?1 AND deleted_at IS NULL AND kind = 'text'", key);
    } else if (table == "plan_markup_elements") {
      own(SearchKind::PlanMarkup, key);
    } else if (table == "schedule_items") {
      own(SearchKind::ScheduleItem, key);
      // Goes one level down: direct children are added, grandchildren are not.
      rows(SearchKind::ScheduleItem, "SELECT id FROM schedule_items WHERE parent_id = ?1 AND deleted_at IS NULL",
           key);
    } else if (table == "byggesak_cases") {
      own(SearchKind::PermitCase, key);
      rows(SearchKind::PermitSection, "SELECT id FROM byggesak_sections WHERE case_id = ?1 AND deleted_at IS NULL",
           key);
      rows(SearchKind::PermitSlot, "SELECT id FROM byggesak_slots WHERE case_id = ?1 AND deleted_at IS NULL", key);
      rows(SearchKind::Correspondence,
           "SELECT id FROM byggesak_correspondence WHERE case_id = ?1 AND deleted_at IS NULL", key);
      // A document has no case column to filter on here, so it is found through its slot, and both
      // must be live.
      rows(SearchKind::Document,
           "SELECT d.id FROM documents d JOIN byggesak_slots s ON s.id = d.slot_id "
           "WHERE s.case_id = ?1 AND s.deleted_at IS NULL AND d.deleted_at IS NULL",
           key);
      out_.attachments = true;
    } else if (table == "byggesak_sections") {
      own(SearchKind::PermitSection, key);
      rows(SearchKind::PermitSlot, "SELECT id FROM byggesak_slots WHERE section_id = ?1 AND deleted_at IS NULL", key);
    } else if (table == "byggesak_slots") {
      own(SearchKind::PermitSlot, key);
      rows(SearchKind::Document, "SELECT id FROM documents WHERE slot_id = ?1 AND deleted_at IS NULL", key);
      out_.attachments = true;
    } else if (table == "byggesak_correspondence") {
      own(SearchKind::Correspondence, key);
    } else if (table == "documents") {
      own(SearchKind::Document, key);
    } else if (table == "byggesak_overlay_elements" || table == "byggesak_form_values") {
      // The key is an attachment id, not a slot id. It leads to the live slots that currently use
      // that attachment, and adds nothing when there are none.
      rows(SearchKind::PermitSlot,
           "SELECT id FROM byggesak_slots WHERE current_attachment_id = ?1 AND deleted_at IS NULL", key);
    } else if (table == "byggesak_slot_attachments") {
      out_.attachments = true;
    }
  }

 private:
  void own(SearchKind kind, const std::string& id) { out_.records.emplace(kinds::run_of(kind), id); }
  void rows(SearchKind kind, std::string_view sql, const std::string& key) {
    const int32_t run = kinds::run_of(kind);
    auto st = conn_.prepare(sql);
    st.bind(1, key);
    while (st.step()) out_.records.emplace(run, st.get_text(0));
  }

  db::Connection& conn_;
  Affected& out_;
};

}  // namespace

// The savepoint is committed only after the whole script has run, so a failure partway doesn't
// keep half of the triggers. IF NOT EXISTS lets a repeated call succeed.
bool install(db::Connection& project) {
  try {
    db::Savepoint sp(project, "mosk_search_capture");
    project.exec(install_script());
    sp.commit();
    return true;
  } catch (const db::SqliteError&) {
    return false;
  }
}

void clear(db::Connection& project) { project.exec("DELETE FROM " + std::string(kNotes)); }

// Returns nullopt when a note has no key or when more than limit records are affected. The notes
// are already cleared by then, so a later take won't bring them back.
std::optional<Affected> take(db::Connection& project, size_t limit) {
  std::vector<std::pair<std::string, std::optional<std::string>>> notes;
  {
    // The inner block ends the read of the notes table before clear deletes from it.
    auto st = project.prepare("SELECT tbl, key FROM " + std::string(kNotes));
    while (st.step()) notes.emplace_back(st.get_text(0), st.get_opt_text(1));
  }
  clear(project);
  Affected out;
  Resolver resolver(project, out);
  for (const auto& [table, key] : notes) {
    // Checked before each note to stop early, though a single note can overshoot. With a limit of
    // 100, a board that adds 40 records to 90 is resolved in full and caught by the next check, or
    // by the one after the loop if it was the last note.
    if (!key || out.records.size() > limit) return std::nullopt;
    resolver.resolve(table, *key);
  }
  if (out.records.size() > limit) return std::nullopt;
  return out;
}

}  // namespace mosk::search::capture
