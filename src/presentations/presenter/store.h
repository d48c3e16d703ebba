#pragma once
// The versions presenter's tables and their row mapping: presentation sets,
// subjects (the rows of a set's grid), presentation versions (its columns,
// the rounds sent to the client; not the project's revisions), cells (one
// image per subject and round) and groups. Every read here sees live rows
// only (deleted_at IS NULL); a single-row read that finds nothing throws
// db::NoRowsError. Lists are ordered by position, then created_at.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/products.h"
#include "records/replies.h"

namespace mosk::presenter {

using records::PresentationCell;
using records::PresentationGroup;
using records::PresentationSet;
using records::PresentationSubject;
using records::PresentationVersion;

// The columns each mapper reads, in its order, for queries of other files.
// Subjects, versions, cells and groups name their table's columns plainly;
// the set's two counts are correlated sub-queries on the alias "s".
extern const char* const kSetColumns;      // FROM presentation_sets s
extern const char* const kSubjectColumns;  // FROM presentation_subjects
extern const char* const kVersionColumns;  // FROM presentation_versions
extern const char* const kCellColumns;     // FROM presentation_cells
extern const char* const kGroupColumns;    // FROM presentation_groups

PresentationSet map_set(const db::Statement& st);
PresentationSubject map_subject(const db::Statement& st);
PresentationVersion map_version(const db::Statement& st);
PresentationCell map_cell(const db::Statement& st);
PresentationGroup map_group(const db::Statement& st);

PresentationSet get_set(db::Connection& conn, std::string_view id);
std::vector<PresentationSet> list_sets(db::Connection& conn);

PresentationSubject get_subject(db::Connection& conn, std::string_view id);
// The live subjects of one set; of every set (not kept together by set).
std::vector<PresentationSubject> list_subjects(db::Connection& conn, std::string_view set_id);
std::vector<PresentationSubject> list_all_subjects(db::Connection& conn);

PresentationVersion get_version(db::Connection& conn, std::string_view id);
// By position (an integer), then created_at.
std::vector<PresentationVersion> list_versions(db::Connection& conn, std::string_view set_id);

PresentationCell get_cell(db::Connection& conn, std::string_view id);
// The live cells of the set's live subjects, in no defined order.
std::vector<PresentationCell> list_cells(db::Connection& conn, std::string_view set_id);

PresentationGroup get_group(db::Connection& conn, std::string_view id);
// The column holding a group's parent: "row_group_id" for the "column" axis,
// "set_id" for any other.
std::string_view group_parent_column(std::string_view axis);
// The live groups of that axis whose parent is `parent_id` (a set for "row",
// a row group for "column").
std::vector<PresentationGroup> list_groups(db::Connection& conn, std::string_view parent_id, std::string_view axis);

// The ids of the live rows of `table` (the caller's constant) where
// `column` (likewise) equals `value`.
std::vector<std::string> live_ids(db::Connection& conn, std::string_view table, std::string_view column,
                                  std::string_view value);
// True when `table` (the caller's constant) has a live row with this id.
bool is_live(db::Connection& conn, std::string_view table, std::string_view id);
// How many live cells point at the owner through `column` ("subject_id" or
// "version_id", the caller's constant); the owner itself is not looked up.
int64_t live_cells_of(db::Connection& conn, std::string_view column, std::string_view owner_id);

}  // namespace mosk::presenter
