/*
 * Turns live project rows into search documents. A table holds one query per record family; Pass
 * completes that query for a whole family or a single id, maps the columns by position to title,
 * secondary parts, context and landing, and hands each document that has text to the sink. The
 * full pass and the single-record refresh share this path, so both build a record by the same
 * rules. The one thing a full pass prepares ahead is a lookup of alternative labels, which must be
 * loaded before the alternatives are read.
 */
#include "search/kinds.h"

#include <array>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "json/record.h"
#include "util/unicode.h"

namespace mosk::search {

bool is_blank(std::string_view text) { return trim(text).empty(); }

namespace kinds {

namespace {

using records::LandingAlternative;
using records::LandingBoard;
using records::LandingPermit;
using records::LandingPlan;
using records::LandingProduct;
using records::LandingProductsTab;
using records::LandingSchedule;
using records::LandingTasks;
using records::PermitLandingView;
using Parts = std::vector<std::optional<std::string>>;

// A family's query selects the source row's rowid and id first; `where` holds
// the live conditions, to which one id's lookup adds "AND <alias>.id = ?1".
struct Family {
  SearchKind kind;
  // The text must end inside its WHERE clause, because run_family appends an AND or an ORDER BY to
  // it. read_row takes the columns by position, so adding or moving one here needs the same change
  // there.
  std::string_view select;
  std::string_view alias;
};

// In run order.
constexpr std::array<Family, kFamilyCount> kFamilies{{
    {SearchKind::Product,
     "SELECT p.rowid, p.id, p.name, p.ref_code, p.category, s.name FROM products p "
     "LEFT JOIN spaces s ON s.id = p.space_id WHERE p.deleted_at IS NULL",
     "p"},
    {SearchKind::Alternative,
     "SELECT a.rowid, a.id, a.name, a.manufacturer, a.model, a.notes, a.sku, a.field_values, p.id, p.name "
     "FROM alternatives a JOIN products p ON p.id = a.product_id AND p.deleted_at IS NULL "
     "WHERE a.deleted_at IS NULL",
     "a"},
    {SearchKind::Scheme, "SELECT s.rowid, s.id, s.name, s.description FROM schemes s WHERE s.deleted_at IS NULL", "s"},
    {SearchKind::Presentation, "SELECT s.rowid, s.id, s.name FROM presentations s WHERE s.deleted_at IS NULL", "s"},
    {SearchKind::Version, "SELECT s.rowid, s.id, s.name, s.note FROM versions s WHERE s.deleted_at IS NULL", "s"},
    {SearchKind::Space, "SELECT s.rowid, s.id, s.name FROM spaces s WHERE s.deleted_at IS NULL", "s"},
    {SearchKind::ColorSwatch, "SELECT s.rowid, s.id, s.name FROM color_swatches s WHERE s.name IS NOT NULL", "s"},
    {SearchKind::TaskList, "SELECT l.rowid, l.id, l.name FROM task_lists l WHERE l.deleted_at IS NULL", "l"},
    {SearchKind::TaskGroup,
     "SELECT g.rowid, g.id, g.name, g.list_id, l.name FROM task_groups g "
     "JOIN task_lists l ON l.id = g.list_id AND l.deleted_at IS NULL WHERE g.deleted_at IS NULL",
     "g"},
    {SearchKind::Task,
     "SELECT t.rowid, t.id, t.title, t.notes, t.list_id, l.name FROM tasks t "
     "JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL WHERE t.deleted_at IS NULL",
     "t"},
    {SearchKind::Board, "SELECT b.rowid, b.id, b.name FROM boards b WHERE b.deleted_at IS NULL", "b"},
    {SearchKind::BoardItem,
     "SELECT i.rowid, i.id, json_extract(i.data, '$.content'), i.board_id, b.name FROM board_items i "
     "JOIN boards b ON b.id = i.board_id AND b.deleted_at IS NULL WHERE i.deleted_at IS NULL AND i.type = 'text'",
     "i"},
    {SearchKind::Drawing,
     "SELECT d.rowid, d.id, d.name, s.name FROM drawings d LEFT JOIN spaces s ON s.id = d.space_id "
     "WHERE d.deleted_at IS NULL",
     "d"},
    {SearchKind::PlanMarkup,
     "SELECT m.rowid, m.id, json_extract(m.data, '$.text'), m.drawing_id, m.page_index, d.name "
     "FROM plan_markup_elements m JOIN drawings d ON d.id = m.drawing_id AND d.deleted_at IS NULL "
     "WHERE m.deleted_at IS NULL AND m.kind = 'text'",
     "m"},
    {SearchKind::ScheduleItem,
     "SELECT i.rowid, i.id, i.name, i.notes, p.name FROM schedule_items i "
     "LEFT JOIN schedule_items p ON p.id = i.parent_id WHERE i.deleted_at IS NULL",
     "i"},
    {SearchKind::PermitCase, "SELECT c.rowid, c.id, c.name FROM byggesak_cases c WHERE c.deleted_at IS NULL", "c"},
    {SearchKind::PermitSection,
     "SELECT s.rowid, s.id, s.name, s.summary, s.notes, s.case_id, c.name FROM byggesak_sections s "
     "JOIN byggesak_cases c ON c.id = s.case_id AND c.deleted_at IS NULL WHERE s.deleted_at IS NULL",
     "s"},
    {SearchKind::PermitSlot,
     "SELECT sl.rowid, sl.id, sl.title, sl.notes, sl.applicability_note, sl.current_attachment_id, sl.case_id, "
     "c.name, se.name FROM byggesak_slots sl JOIN byggesak_cases c ON c.id = sl.case_id AND c.deleted_at IS NULL "
     "LEFT JOIN byggesak_sections se ON se.id = sl.section_id WHERE sl.deleted_at IS NULL",
     "sl"},
    {SearchKind::Correspondence,
     "SELECT co.rowid, co.id, co.counterpart, co.file_name, co.correspondence_date, co.note, co.case_id, c.name "
     "FROM byggesak_correspondence co JOIN byggesak_cases c ON c.id = co.case_id AND c.deleted_at IS NULL "
     "WHERE co.deleted_at IS NULL",
     "co"},
    {SearchKind::Document,
     "SELECT d.rowid, d.id, d.title, d.content_json, d.slot_id, sl.case_id, c.name FROM documents d "
     "JOIN byggesak_slots sl ON sl.id = d.slot_id AND sl.deleted_at IS NULL "
     "JOIN byggesak_cases c ON c.id = sl.case_id AND c.deleted_at IS NULL WHERE d.deleted_at IS NULL",
     "d"},
}};

// A NULL ?2 switches the key filter off. With the key "text", {"a":[{"text":"x"}]} gives x at any
// depth, but {"text":["x"]} gives nothing, since an array element's key is its index.
constexpr std::string_view kJsonTextSql =
    "SELECT value FROM json_tree(?1) WHERE type = 'text' AND (?2 IS NULL OR key = ?2)";
// An alternative's document labels in the order of its documents; the whole
// pass reads every alternative's at once, in the same order.
constexpr std::string_view kLabelsSql =
    "SELECT label FROM alternative_documents WHERE alt_id = ?1 AND label IS NOT NULL ORDER BY position, rowid";
constexpr std::string_view kAllLabelsSql =
    "SELECT alt_id, label FROM alternative_documents WHERE label IS NOT NULL ORDER BY alt_id, position, rowid";
constexpr std::string_view kOverlaySql =
    "SELECT data FROM byggesak_overlay_elements WHERE attachment_id = ?1 AND deleted_at IS NULL ORDER BY rowid";
constexpr std::string_view kFormSql = "SELECT values_json FROM byggesak_form_values WHERE attachment_id = ?1";

// Values joined with one space; an empty value stays in (two spaces).
struct Joined {
  // Adding "a", "" and "b" gives "a  b", and adding "" and then "a" gives " a".
  std::string text;
  // Needed because an empty text does not tell "nothing added" from "an empty value added", and
  // the second must still be followed by a space.
  bool any = false;
  void add(std::string_view value) {
    if (std::exchange(any, true)) text += ' ';
    text += value;
  }
  void add_all(const std::vector<std::string>& values) {
    for (const auto& v : values) add(v);
  }
};

// Rows of a per-row side query, its first column as text, in the order
// returned. An unreadable value is left out and a failing step ends the
// list; neither fails the pass.
template <class Each>
void side_rows(db::Connection& conn, std::string_view sql, std::string_view id, Each&& each) {
  // Preparing and binding stand outside the try: an error there goes up to the caller, unlike one
  // from a step.
  auto st = conn.prepare(sql);
  st.bind(1, id);
  while (true) {
    try {
      if (!st.step()) return;
    } catch (const db::SqliteError&) {
      return;
    }
    // NULLs, numbers and blobs are passed over here, so `each` sees text values alone.
    if (st.column_type(0) == SQLITE_TEXT) each(st.get_text(0));
  }
}

// Holds references to the connection and the sink, so it must not outlive either. One Pass can run
// several families in turn.
class Pass {
 public:
  Pass(db::Connection& conn, SearchSink& sink) : conn_(conn), sink_(sink) {}

  // Without an id the whole family is read, with one just that row. For boards the lookup ends in
  // "WHERE b.deleted_at IS NULL AND b.id = ?1", so a deleted row yields nothing. The caller must
  // keep `run` within the table, as it is used as an index unchecked.
  void run_family(int32_t run, std::optional<std::string_view> id) {
    const Family& f = kFamilies[static_cast<size_t>(run)];
    // One query for all labels replaces one per alternative. A single-id run skips it, since it
    // needs the labels of one row only.
    if (!id && f.kind == SearchKind::Alternative) read_all_labels();
    std::string sql(f.select);
    if (id) {
      sql += " AND " + std::string(f.alias) + ".id = ?1";
    } else {
      // Rowid order makes the documents arrive in the order their PassOrder states.
      sql += " ORDER BY " + std::string(f.alias) + ".rowid";
    }
    auto st = id ? conn_.prepare(sql) : conn_.prepare_uncached(sql);
    if (id) st.bind(1, *id);
    while (st.step()) read_row(run, f.kind, st);
  }

 private:
  // Joins the usable parts, drops a record without text and hands the rest to the sink. Parts
  // "X1", NULL, "  " and "door" give the secondary text "X1 door"; a part that is kept is not
  // trimmed.
  void emit(int32_t run, const db::Statement& st, SearchKind kind, std::string primary, const Parts& parts,
            std::optional<std::string> context, Landing landing, std::string ref_id) {
    std::string secondary;
    for (const auto& part : parts) {
      if (!part || is_blank(*part)) continue;
      if (!secondary.empty()) secondary += ' ';
      secondary += *part;
    }
    // Checking for empty is enough for the secondary text: blank parts were skipped above, so
    // anything in it holds a visible part. The title was not filtered and needs the blank test.
    if (secondary.empty() && is_blank(primary)) return;
    SearchDocument doc;
    doc.kind = kind;
    doc.ref_id = std::move(ref_id);
    doc.title = std::move(primary);
    doc.context = std::move(context);
    doc.landing = std::move(landing);
    doc.secondary_text = std::move(secondary);
    // Column 0 is the rowid in every family's query. The page stays 0 because these records have
    // no pages of their own to rank by.
    doc.order = PassOrder{run, st.get_int(0), 0};
    sink_.add(std::move(doc));
  }

  std::string values_text(std::string_view json, std::optional<std::string_view> key) {
    Joined out;
    out.add_all(json_text_values(conn_, json, key));
    return std::move(out.text);
  }

  // Column 1 is the id and the family's own columns start at 2. get_text is for columns that must
  // hold text and ends the pass on a NULL; get_opt_text is for those that may be NULL. Each case
  // must match the column order of its query in kFamilies.
  void read_row(int32_t run, SearchKind kind, const db::Statement& st) {
    std::string id = st.get_text(1);
    switch (kind) {
      case SearchKind::Product: {
        Parts parts{st.get_opt_text(3), st.get_opt_text(4)};
        emit(run, st, kind, st.get_text(2), parts, st.get_opt_text(5), LandingProduct{id}, id);
        return;
      }
      case SearchKind::Alternative: {
        Joined labels;
        if (all_labels_) {
          // Moving the labels out is fine because the full pass meets each alternative once. An id
          // that is not found simply has no labels, and the empty part is skipped in emit.
          if (auto found = all_labels_->find(id); found != all_labels_->end()) labels = std::move(found->second);
        } else {
          side_rows(conn_, kLabelsSql, id, [&](const std::string& label) { labels.add(label); });
        }
        Parts parts{st.get_opt_text(3), st.get_opt_text(4), st.get_opt_text(5), st.get_opt_text(6),
                    values_text(st.get_text(7), std::nullopt), std::move(labels.text)};
        // The landing carries the product's id while ref_id keeps the alternative's, so a hit
        // opens the product but still names the alternative.
        emit(run, st, kind, st.get_text(2), parts, st.get_text(9), LandingAlternative{st.get_text(8)}, id);
        return;
      }
      // These two share a case because their queries have the same shape: a name in column 2 and
      // one optional text in column 3.
      case SearchKind::Scheme:
      case SearchKind::Version:
        emit(run, st, kind, st.get_text(2), Parts{st.get_opt_text(3)}, std::nullopt, LandingProductsTab{}, id);
        return;
      case SearchKind::Presentation:
      case SearchKind::Space:
      case SearchKind::ColorSwatch:
        emit(run, st, kind, st.get_text(2), Parts{}, std::nullopt, LandingProductsTab{}, id);
        return;
      case SearchKind::TaskList:
        emit(run, st, kind, st.get_text(2), Parts{}, std::nullopt, LandingTasks{id, std::nullopt}, id);
        return;
      case SearchKind::TaskGroup:
        // The landing names the list alone; the group's own id survives only in ref_id.
        emit(run, st, kind, st.get_text(2), Parts{}, st.get_text(4), LandingTasks{st.get_text(3), std::nullopt}, id);
        return;
      case SearchKind::Task:
        emit(run, st, kind, st.get_text(2), Parts{st.get_opt_text(3)}, st.get_text(5),
             LandingTasks{st.get_text(4), id}, id);
        return;
      case SearchKind::Board:
        emit(run, st, kind, st.get_text(2), Parts{}, std::nullopt, LandingBoard{id, std::nullopt}, id);
        return;
      case SearchKind::BoardItem:
        // json_extract gives NULL when the item has no content. Reading that as an empty title
        // lets emit drop the item, where get_text would end the whole pass.
        emit(run, st, kind, st.get_opt_text(2).value_or(""), Parts{}, st.get_text(4),
             LandingBoard{st.get_text(3), id}, id);
        return;
      case SearchKind::Drawing:
        // A drawing found by its name opens at page index 0, while text markup below opens at the
        // page it stands on.
        emit(run, st, kind, st.get_text(2), Parts{}, st.get_opt_text(3), LandingPlan{id, 0}, id);
        return;
      case SearchKind::PlanMarkup:
        emit(run, st, kind, st.get_opt_text(2).value_or(""), Parts{}, st.get_text(5),
             LandingPlan{st.get_text(3), st.get_int(4)}, id);
        return;
      case SearchKind::ScheduleItem:
        // The context is the parent item's name, and stays empty for an item without a parent.
        emit(run, st, kind, st.get_text(2), Parts{st.get_opt_text(3)}, st.get_opt_text(4), LandingSchedule{id}, id);
        return;
      case SearchKind::PermitCase:
        emit(run, st, kind, st.get_text(2), Parts{}, std::nullopt, permit(id, std::nullopt, std::nullopt), id);
        return;
      case SearchKind::PermitSection:
        emit(run, st, kind, st.get_text(2), Parts{st.get_opt_text(3), st.get_opt_text(4)}, st.get_text(6),
             permit(st.get_text(5), std::nullopt, id), id);
        return;
      case SearchKind::PermitSlot: {
        const auto attachment = st.get_opt_text(5);
        Joined overlay;
        std::string form;
        // A slot without a current attachment runs no side queries and is searched by its own
        // texts alone.
        if (attachment) {
          side_rows(conn_, kOverlaySql, *attachment, [&](const std::string& data) {
            // Two walks per overlay element put all its "text" values before its "note" values,
            // whatever their order in the JSON.
            overlay.add_all(json_text_values(conn_, data, "text"));
            overlay.add_all(json_text_values(conn_, data, "note"));
          });
          bool first = true;
          side_rows(conn_, kFormSql, *attachment, [&](const std::string& values) {
            // Only the first readable form row counts; the flag makes later ones pass without
            // being parsed.
            if (std::exchange(first, false)) form = values_text(values, std::nullopt);
          });
        }
        std::string context = st.get_text(7);
        // A case "House" with a section "Fire" gives the context "House . Fire"; without a section
        // it is "House".
        if (auto section = st.get_opt_text(8)) context += " . " + *section;
        emit(run, st, kind, st.get_text(2),
             Parts{st.get_opt_text(3), st.get_opt_text(4), std::move(overlay.text), std::move(form)}, std::move(context),
             permit(st.get_text(6), id, std::nullopt), id);
        return;
      }
      case SearchKind::Correspondence: {
        auto counterpart = st.get_opt_text(2);
        auto file_name = st.get_opt_text(3);
        // The date is a required column even when a counterpart or a file
        // name becomes the title: a row whose date is not text stops the pass.
        std::string date = st.get_text(4);
        // Only NULL counts as missing, so an empty counterpart still becomes the title. With no
        // counterpart and the file name "a.pdf", the title is "a.pdf" and the secondary text
        // contains it as well. The date is searchable only when it becomes the title.
        std::string title = counterpart ? *counterpart : file_name ? *file_name : std::move(date);
        LandingPermit landing{st.get_text(6), std::nullopt, std::nullopt, PermitLandingView::Correspondence,
                              std::nullopt};
        emit(run, st, kind, std::move(title), Parts{st.get_opt_text(5), std::move(file_name)}, st.get_text(7),
             std::move(landing), id);
        return;
      }
      case SearchKind::Document:
        // Only strings under "text" keys are indexed; strings under other keys of the content stay
        // out of the search text.
        emit(run, st, kind, st.get_text(2), Parts{values_text(st.get_text(3), "text")}, st.get_text(6),
             permit(st.get_text(5), st.get_text(4), std::nullopt), id);
        return;
      case SearchKind::PermitAttachmentText:
        // No entry of kFamilies has this kind, so reaching the throw below means that the table
        // and this switch disagree.
        break;
    }
    throw std::logic_error("no record family makes this kind");
  }

  // Every alternative's labels joined, as the per-alternative query joins
  // them (text ids and labels only). A failing read leaves the lookup to
  // that query, alternative by alternative.
  void read_all_labels() {
    std::unordered_map<std::string, Joined> all;
    try {
      auto st = conn_.prepare(kAllLabelsSql);
      while (st.step())
        if (st.column_type(0) == SQLITE_TEXT && st.column_type(1) == SQLITE_TEXT)
          all[st.get_text(0)].add(st.get_text(1));
    } catch (const db::SqliteError&) {
      return;
    }
    // Stored only after the last row was read. A failure halfway drops the partial map, so no
    // alternative is indexed with some of its labels missing.
    all_labels_ = std::move(all);
  }

  // Builds the checklist landing of a case, optionally narrowed to one slot or one section.
  static Landing permit(std::string case_id, std::optional<std::string> slot_id,
                        std::optional<std::string> section_id) {
    return LandingPermit{std::move(case_id), std::move(slot_id), std::move(section_id), PermitLandingView::Checklist,
                         std::nullopt};
  }

  db::Connection& conn_;
  SearchSink& sink_;
  // Empty until read_all_labels succeeds; read_row takes that as the sign to query labels row by
  // row. Entries are emptied as they are used.
  std::optional<std::unordered_map<std::string, Joined>> all_labels_;
};

}  // namespace

void index_all(db::Connection& conn, SearchSink& sink) {
  // A single Pass serves all families, so an exception from any of them leaves the later ones
  // unread.
  Pass pass(conn, sink);
  for (int32_t run = 0; run < kFamilyCount; ++run) pass.run_family(run, std::nullopt);
}

void index_one(db::Connection& conn, int32_t run, std::string_view id, SearchSink& sink) {
  // Guards the table index in run_family. It also turns away kPdfRun, whose pages do not come from
  // this table.
  if (run < 0 || run >= kFamilyCount) throw std::out_of_range("no record family " + std::to_string(run));
  Pass(conn, sink).run_family(run, id);
}

// The run number is the position in kFamilies: Product gives 0 and Scheme gives 2. Reordering the
// table therefore changes both these numbers and the ranking of equal scores.
int32_t run_of(SearchKind kind) {
  for (int32_t run = 0; run < kFamilyCount; ++run)
    if (kFamilies[static_cast<size_t>(run)].kind == kind) return run;
  throw std::out_of_range("no record family makes this kind");
}

std::vector<std::string> json_text_values(db::Connection& conn, std::string_view json,
                                          std::optional<std::string_view> key) {
  // A text without a double quote holds no JSON string (and, malformed, would
  // give nothing either): most field-value objects are "{}".
  if (json.find('"') == std::string_view::npos) return {};
  // When a step fails midway, the values gathered so far are dropped and the fallback walks the
  // text from its start, so nothing appears twice.
  std::vector<std::string> out;
  try {
    auto st = conn.prepare(kJsonTextSql);
    st.bind(1, json);
    if (key) {
      st.bind(2, *key);
    } else {
      // Binds NULL, which makes the query accept strings under any key.
      st.bind(2, std::nullopt);
    }
    while (st.step()) out.push_back(st.get_text(0));
  } catch (const db::SqliteError&) {
    // json_tree walks no deeper than 1,000 levels, and rich text nests
    // deeper than that (a document's content is taken at any depth): the
    // same walk, read here, keeps such a text searchable. Text that is not
    // JSON at all still gives nothing.
    try {
      return json::string_values(json, key);
    } catch (const json::ReadError&) {
      return {};
    }
  }
  return out;
}

}  // namespace kinds
}  // namespace mosk::search
