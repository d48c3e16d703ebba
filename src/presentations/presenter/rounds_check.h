#pragma once
// The rounds check: the conflicting and suspected duplicate rounds that the
// presenter repair of schema version 82 listed in meta "versions_v82_log",
// turned into open findings per set, and settled by keeping the rounds apart
// or joining them into one. Settled findings are remembered by key in meta
// "versions_v82_rounds_settled" (a JSON array of strings, one for all sets).
// A log or settled list that cannot be read gives fewer findings, never an
// error.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/value.h"
#include "records/products.h"

namespace mosk::presenter {

using records::PresentationVersion;
using records::RoundsCheckFinding;

// The open findings of the set: conflicts, then duplicates not inside
// conflicts, each with its live rounds of the set by position; a finding
// with fewer than two such rounds, or a settled key, is left out.
std::vector<RoundsCheckFinding> list_findings(db::Connection& conn, std::string_view set_id);

// The settled keys; the string elements of the stored array (anything else
// in it is skipped); none when the entry is missing or not an array.
std::vector<std::string> read_settled_keys(db::Connection& conn);
// Appends the key unless it is there already.
void settle_key(db::Connection& conn, std::string_view key);

// Settles an open finding and changes no round. AppError Invalid "no open
// rounds check: KEY" when the set has no such open finding.
void keep_apart(dispatch::Write& w, std::string_view set_id, std::string_view key);
// Keeps round `keep_id` of the finding: the other rounds' cells move to it
// (the better cell of a subject survives), the other rounds are deleted,
// widgets re-pointed, the set renumbered 1..n and the finding settled.
// Returns the kept round.
PresentationVersion join_rounds(dispatch::Write& w, std::string_view set_id, std::string_view key,
                                std::string_view keep_id);

// The whole log with object members in key order; none without a readable
// entry.
std::optional<Json> read_v82_log(db::Connection& conn);

// Rewrites the steps' "versionId" of every versions widget (board_items of
// type "versions", soft-deleted ones too) through `old_to_new`, so a joined
// round's widgets point at the round that stays. Items whose data is not JSON
// or has no /snapshotData/steps array are skipped; a rewritten item gets its
// data back as compact JSON with object members sorted by key; no other
// column changes. Returns the items rewritten; an empty map reads nothing.
int64_t repoint_widget_steps(db::Connection& conn, const std::map<std::string, std::string>& old_to_new);

}  // namespace mosk::presenter
