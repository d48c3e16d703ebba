#pragma once
// A project's facts: the few numbers and records that summarise it without
// opening any of its views. The recent-projects list keeps them per entry,
// the project home shows them live and the project-summary widget shows the
// counts. Everything here only reads the project connection it is given.
#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "platform/shell.h"
#include "records/money_totals.h"
#include "records/permit_rollup.h"
#include "records/recent_entry.h"
#include "records/replies.h"
#include "state/states.h"
#include "util/time.h"

namespace mosk::project_facts {

struct Facts {
  int64_t open_task_count = 0;
  std::optional<records::ByggesakRollup> byggesak_rollup;
  records::SpecifiedValueSummary specified_value;
  records::RecentProjectFacts project_facts;
  records::StatusCounts status_counts;  // of the visible products
};

// The four facts, read in their order; the first failing read is thrown
// (db::SqliteError; no live project row is db::NoRowsError).
Facts gather_project_facts(db::Connection& conn, Date today);

struct SummaryCounts {
  std::optional<std::string> project_name;  // none without a live row
  int64_t product_count = 0;
  int64_t room_count = 0;  // distinct non-empty rooms of visible products
  int64_t scheme_count = 0;
};
SummaryCounts summary_counts(db::Connection& conn);

// Writes the facts of the open project into its entry of the recent list at
// `recent_path` (the first entry whose path is `project_path` byte for byte;
// none: nothing is written). Any failing read ends it with nothing written.
void refresh_entry_facts(const std::filesystem::path& recent_path, db::Connection& conn,
                         const std::string& project_path, Timestamp now);

enum class EntryFactsNow { Capture, AtFirstClose };

// A project file was opened at `path` and installed: its entry goes first in
// the recent list of the shell's configuration folder, as
// recent::record_recent_project puts it (opened at `now`), with the facts of
// the open project captured at the same `now`, in one write; a project made
// from a template (AtFirstClose) gets its facts when it is first closed. A
// project whose facts cannot be read, or another file found open in its
// place by now (the windows' file commands are not serialised), is listed
// without them; nothing here fails.
void record_opened(state::AppState& state, const platform::Shell& shell, const std::string& path,
                   const std::string& project_name, std::optional<std::string> cover_thumb, Timestamp now,
                   EntryFactsNow facts = EntryFactsNow::Capture) noexcept;

// refresh_entry_facts of the open project at `path` into the recent list of
// the shell's configuration folder; called after install and before close.
// Nothing is written while another file (or none) is open instead. The list
// is a convenience: a project whose facts cannot be read keeps the facts it
// had, and nothing here fails.
void refresh_recent_entry(state::AppState& state, const platform::Shell& shell, const std::string& path,
                          Timestamp now) noexcept;

// The project home: the facts plus every due-or-urgent task of today, the
// task totals, the product status counts and the project budget.
records::ProjectHomeSnapshot build_home_snapshot(db::Connection& conn, Timestamp now);

}  // namespace mosk::project_facts
