/*
 * Carries out the repair in two passes. For each live set, repair_set reads the live versions of
 * its rooms, decides merges and renames in memory, then writes them; after that
 * repair_versions_v82 updates widgets, fills in set_id, clears group_id and retires column groups
 * across the database. A Run object carries the timestamp, the log and the id maps from the first
 * pass to the second. The three key functions decide what counts as equal, so changing one changes
 * which versions merge. The log goes into meta last, and its presence stops a second repair.
 */
#include "db/migrations/data_repairs/versions_v82.h"


#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "db/migrations/data_repairs/steps_58_to_82.h"
#include "db/migrations/data_repairs/frozen.h"
#include "db/migrations/migrations.h"
#include "error/app_error.h"
#include "util/ids.h"
#include "util/time.h"
#include "util/unicode.h"

namespace mosk::db::migrations::data_repairs {
namespace {

// One live version of a room.
struct VersionRow {
  // Empty means no price was stored; an amount of 0 still counts as priced.
  std::optional<double> amount;
  std::string id;
  std::string label;
  std::string room_id;
  // The trimmed room label, or a numbered fallback when that is blank. It ends up in new version
  // labels, so it must not be empty.
  std::string room_label;
  std::optional<std::string> currency;
  std::optional<std::string> made_by;
  bool paid = false;
};

// One live picture of a merged version.
struct CellCandidate {
  std::string id;
  std::string version_id;
  std::string image_hash;
  std::string status;
  std::string updated_at;
  // The room the subject belongs to. It is compared with the room of the picture's version to see
  // whether the picture sits in its own room.
  std::string subject_group;
};

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

V82VersionRef version_ref(const VersionRow& row) {
  return {row.id, row.label, row.room_label, row.amount, row.currency, row.made_by, row.paid};
}

// Amounts are compared with the first one found, not with each other: 100, 100.4 and 99.6 agree
// although the last two are 0.8 apart. Missing amounts, currencies and makers are ignored, so a
// row without money data agrees with everything.
bool money_agrees(const std::vector<const VersionRow*>& members) {
  std::optional<double> first_amount;
  std::set<std::string> currencies;
  std::set<std::string> makers;
  for (const VersionRow* m : members) {
    if (m->amount) {
      if (!first_amount) {
        first_amount = m->amount;
      } else if (std::fabs(*m->amount - *first_amount) > 0.5) {
        return false;
      }
    }
    if (auto c = currency_key(m->currency)) currencies.insert(*c);
    if (auto k = maker_key(m->made_by)) makers.insert(*k);
  }
  return currencies.size() <= 1 && makers.size() <= 1;
}

// Sums unpaid amounts per maker and currency. The vectors keys and out run in parallel, so the
// position of a key is also the position of its total. Makers are matched by label key but
// reported in the spelling met first, and rows lacking an amount, currency or maker are left out.
std::vector<V82StillToPay> still_to_pay(const std::vector<VersionRow>& rows) {
  std::vector<V82StillToPay> out;
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& row : rows) {
    if (row.paid || !row.amount) continue;
    auto currency = currency_key(row.currency);
    auto maker = trimmed_nonempty(row.made_by);
    if (!currency || !maker) continue;
    std::pair<std::string, std::string> key{label_key(*maker), *currency};
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      out.push_back({*maker, *currency, 0.0});
      // The push_back may have moved the storage of keys, so the iterator is taken afresh before
      // it is used as an index.
      at = keys.end() - 1;
    }
    out[static_cast<size_t>(at - keys.begin())].total += *row.amount;
  }
  // Rounding to two decimals removes the noise of adding doubles: 0.1 + 0.2 comes out as 0.3.
  for (auto& s : out) s.total = std::round(s.total * 100.0) / 100.0;
  return out;
}

// Indices of rows that stand for one version: the k-th version of a label in
// each room, so a group never holds two versions of one room. A blank label
// stands alone. Groups come in the order of their first member.
std::vector<std::vector<size_t>> version_groups(const std::vector<VersionRow>& rows) {
  // With "V1" twice in room A and "v1" once in room B, the first V1 of A and the one of B form a
  // group, while the second V1 of A has k = 2 and starts its own.
  std::vector<std::vector<size_t>> groups;
  std::map<std::pair<std::string, std::string>, int> seen_in_room;
  std::map<std::pair<std::string, int>, size_t> group_of;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string key = label_key(rows[i].label);
    if (key.empty()) {
      groups.push_back({i});
      continue;
    }
    int k = ++seen_in_room[{rows[i].room_id, key}];
    // groups.size() is the index the next group will get. If the pair is already known,
    // try_emplace leaves the stored index alone and the row joins that group.
    auto [it, fresh] = group_of.try_emplace({key, k}, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

// Unpaid priced versions whose money is the same within half a unit.
std::vector<V82DuplicatePair> suspected_duplicates(const std::vector<VersionRow>& after) {
  // Every pair is tested, so three matching versions give three entries. Two missing currencies or
  // two missing makers compare as equal here. The pairs are only reported; nothing is merged
  // because of them.
  std::vector<V82DuplicatePair> pairs;
  std::vector<const VersionRow*> open;
  for (const auto& row : after) {
    if (!row.paid && row.amount) open.push_back(&row);
  }
  for (size_t i = 0; i < open.size(); ++i) {
    for (size_t j = i + 1; j < open.size(); ++j) {
      const VersionRow& a = *open[i];
      const VersionRow& b = *open[j];
      if (std::fabs(*a.amount - *b.amount) <= 0.5 && currency_key(a.currency) == currency_key(b.currency) &&
          maker_key(a.made_by) == maker_key(b.made_by)) {
        pairs.push_back({version_ref(a), version_ref(b)});
      }
    }
  }
  return pairs;
}

int64_t count_live_pictures(Connection& conn) {
  // Counts a picture only if its subject is live and has a group and its version is live. Run
  // before and after the repair, it gives the log two figures made by the same rule.
  return conn.query_int(
      "SELECT COUNT(*) FROM presentation_cells c "
      "JOIN presentation_subjects s ON s.id = c.subject_id AND s.deleted_at IS NULL AND s.group_id IS NOT NULL "
      "JOIN presentation_versions v ON v.id = c.version_id AND v.deleted_at IS NULL "
      "WHERE c.deleted_at IS NULL");
}

// A higher rank wins when pictures compete; a status not listed here ranks below a draft.
int status_rank(const std::string& status) {
  if (status == "approved") return 3;
  if (status == "sent") return 2;
  if (status == "draft") return 1;
  return 0;
}

// State that lives for the whole run.
struct Run {
  Connection& conn;
  std::string now;
  VersionsV82Log log;
  // Rooms that repair_set has walked. The later search for hidden versions uses this to leave
  // their versions out.
  std::set<std::string> processed_rooms;
  // Maps a merged-away version id to the id of the version that was kept.
  std::map<std::string, std::string> widget_map;
  // Surviving version ids per set, held back until repair_versions_v82 writes set_id at the end.
  std::vector<std::pair<std::string, std::vector<std::string>>> kept_ids_by_set;

  // Creates the parking version on the first swap and returns the same id afterwards. The row is
  // inserted with deleted_at already set, so queries for live versions pass over it, and its id is
  // kept in the log.
  const std::string& scratch_version() {
    if (!log.scratch_version_id) {
      std::string id = new_uuid();
      conn.execute(
          "INSERT INTO presentation_versions (id, label, position, created_at, updated_at, deleted_at, updated_by) "
          "VALUES (?1, 'v82 swap', 0, ?2, ?2, ?2, 'migration_v82')",
          id, now);
      log.scratch_version_id = id;
    }
    return *log.scratch_version_id;
  }

  // Leaves deleted_at alone, so a soft-deleted cell stays deleted wherever it is moved.
  void move_cell(const std::string& cell_id, const std::string& version_id) {
    conn.execute("UPDATE presentation_cells SET version_id = ?1, updated_at = ?2 WHERE id = ?3", version_id, now,
                 cell_id);
  }

  void repair_set(const std::string& set_id, const std::string& set_label);
  void settle_pictures(const std::vector<const VersionRow*>& members);
};

// Everything up to the suspected duplicates is worked out from rows without writing. The indices
// and pointers used throughout refer to rows and groups, so neither may be resized or reordered
// once the grouping is done.
void Run::repair_set(const std::string& set_id, const std::string& set_label) {
  std::vector<VersionRow> rows;
  {
    std::vector<std::pair<std::string, std::string>> rooms;
    auto st = conn.prepare(
        "SELECT id, label FROM presentation_groups WHERE set_id = ?1 AND axis = 'row' AND deleted_at IS NULL "
        "ORDER BY position ASC, created_at ASC, id ASC");
    st.bind(1, set_id);
    while (st.step()) rooms.emplace_back(st.get_text(0), st.get_text(1));
    for (size_t n = 0; n < rooms.size(); ++n) {
      const auto& [room_id, label] = rooms[n];
      processed_rooms.insert(room_id);
      std::string room_label(trim(label));
      // The number is the room's place in the set, counted from 1: a blank label on the second
      // room gives "Rom 2".
      if (room_label.empty()) room_label = "Rom " + std::to_string(n + 1);
      auto vs = conn.prepare(
          "SELECT id, label, amount, currency, made_by, paid FROM presentation_versions "
          "WHERE row_group_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, created_at ASC, id ASC");
      vs.bind(1, room_id);
      while (vs.step()) {
        VersionRow row;
        row.id = vs.get_text(0);
        row.label = vs.get_text(1);
        row.amount = vs.get_opt_double(2);
        row.currency = vs.get_opt_text(3);
        row.made_by = vs.get_opt_text(4);
        row.paid = vs.get_int(5) != 0;
        row.room_id = room_id;
        row.room_label = room_label;
        rows.push_back(std::move(row));
      }
    }
  }

  V82SetReport report;
  report.set_id = set_id;
  report.set_label = set_label;
  report.still_to_pay_before = still_to_pay(rows);

  const std::vector<std::vector<size_t>> groups = version_groups(rows);

  // Each row starts out mapped to itself; only merged-away rows are pointed at another index.
  std::vector<size_t> remap(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) remap[i] = i;
  std::vector<bool> is_loser(rows.size(), false);
  std::vector<bool> in_conflict(rows.size(), false);
  std::vector<size_t> losers;
  std::vector<const std::vector<size_t>*> merge_groups;
  std::vector<const std::vector<size_t>*> conflict_groups;
  std::map<size_t, size_t> merge_of_kept;  // kept index -> index into report.merges

  for (const auto& group : groups) {
    if (group.size() < 2) continue;
    std::vector<const VersionRow*> members;
    for (size_t i : group) members.push_back(&rows[i]);
    if (!money_agrees(members)) {
      conflict_groups.push_back(&group);
      for (size_t i : group) in_conflict[i] = true;
      continue;
    }
    // Groups list indices in ascending order and rows follow room order, so the copy in the
    // earliest room is the one that stays. settle_pictures relies on this too, taking the first
    // member as the kept version.
    const size_t kept = group.front();
    V82Merge merge;
    merge.label = rows[kept].label;
    merge.kept_version_id = rows[kept].id;
    for (size_t i : group) {
      const VersionRow& m = rows[i];
      if (i != kept) {
        remap[i] = kept;
        is_loser[i] = true;
        losers.push_back(i);
        merge.merged_away.push_back(version_ref(m));
      }
      // The first value present wins for each field on its own, so the amount may come from one
      // copy and the currency from another. One paid copy makes the merged version paid.
      if (!merge.amount && m.amount) merge.amount = m.amount;
      if (!merge.currency) merge.currency = currency_key(m.currency);
      if (!merge.made_by) merge.made_by = trimmed_nonempty(m.made_by);
      merge.paid = merge.paid || m.paid;
    }
    merge_groups.push_back(&group);
    merge_of_kept[kept] = report.merges.size();
    report.merges.push_back(std::move(merge));
  }

  // Labels that stay in use in this set, as keys. Conflict members are left out because every one
  // of them gets a new label below.
  std::set<std::string> taken;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!is_loser[i] && !in_conflict[i]) taken.insert(label_key(rows[i].label));
  }
  std::map<size_t, std::string> new_labels;
  std::vector<std::pair<size_t, std::string>> renames;
  for (const auto* group : conflict_groups) {
    V82Conflict conflict;
    conflict.label = rows[group->front()].label;
    for (size_t i : *group) {
      std::string base = std::string(trim(rows[i].label)) + " " + rows[i].room_label;
      std::string candidate = base;
      // A conflicting "V1" in room Kitchen becomes "V1 Kitchen"; if that key is taken it becomes
      // "V1 Kitchen 2", then "V1 Kitchen 3". Each choice is added to taken, so later members
      // cannot reuse it.
      for (int counter = 2; taken.count(label_key(candidate)); ++counter) {
        candidate = base + " " + std::to_string(counter);
      }
      taken.insert(label_key(candidate));
      renames.emplace_back(i, candidate);
      new_labels[i] = candidate;
      conflict.members.push_back({version_ref(rows[i]), candidate});
    }
    report.conflicts.push_back(std::move(conflict));
  }

  // Mirrors the set as it will stand after the writes, so the duplicates and the later totals can
  // be computed without reading the table again.
  std::vector<VersionRow> after;
  std::vector<std::string> kept_ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (is_loser[i]) continue;
    VersionRow row = rows[i];
    if (auto it = new_labels.find(i); it != new_labels.end()) row.label = it->second;
    if (auto it = merge_of_kept.find(i); it != merge_of_kept.end()) {
      const V82Merge& m = report.merges[it->second];
      row.amount = m.amount;
      row.currency = m.currency;
      row.made_by = m.made_by;
      row.paid = m.paid;
    }
    kept_ids.push_back(row.id);
    after.push_back(std::move(row));
  }

  report.suspected_duplicates = suspected_duplicates(after);

  // Only merged groups need this; single versions and conflict members keep their pictures where
  // they are.
  for (const auto* group : merge_groups) {
    std::vector<const VersionRow*> members;
    for (size_t i : *group) members.push_back(&rows[i]);
    settle_pictures(members);
  }

  for (size_t i : losers) {
    // A kept row is never itself merged away, so one step through remap gives the final id and
    // widget_map holds no chains.
    const std::string& kept_id = rows[remap[i]].id;
    widget_map[rows[i].id] = kept_id;
    conn.execute(
        "UPDATE presentation_versions SET deleted_at = ?1, updated_at = ?1, group_id = NULL WHERE id = ?2", now,
        rows[i].id);
  }
  for (const auto& m : report.merges) {
    conn.execute(
        "UPDATE presentation_versions SET amount = ?1, currency = ?2, made_by = ?3, paid = ?4, updated_at = ?5 "
        "WHERE id = ?6",
        m.amount, m.currency, m.made_by, m.paid, now, m.kept_version_id);
  }
  for (const auto& [i, label] : renames) {
    conn.execute("UPDATE presentation_versions SET label = ?1, updated_at = ?2 WHERE id = ?3", label, now,
                 rows[i].id);
  }
  // Survivors are numbered from 1 without gaps across the whole set, in room order and then in
  // their old order within a room.
  for (size_t p = 0; p < kept_ids.size(); ++p) {
    conn.execute("UPDATE presentation_versions SET position = ?1 WHERE id = ?2", static_cast<int64_t>(p + 1),
                 kept_ids[p]);
  }

  report.still_to_pay_after = still_to_pay(after);
  log.sets.push_back(std::move(report));
  kept_ids_by_set.emplace_back(set_id, std::move(kept_ids));
}

// One picture per subject survives in the kept version of a merge: the one in
// the subject's own room first, then the more advanced status, the later
// change, the smaller id.
void Run::settle_pictures(const std::vector<const VersionRow*>& members) {
  // The caller must pass the kept version first.
  const std::string& kept_id = members.front()->id;
  std::unordered_map<std::string, std::string> room_of;
  for (const VersionRow* m : members) room_of[m->id] = m->room_id;

  // Ordered by subject id, so the report comes out the same on every run.
  std::map<std::string, std::vector<CellCandidate>> by_subject;
  for (const VersionRow* m : members) {
    auto st = conn.prepare(
        "SELECT c.id, c.subject_id, c.image_hash, c.status, c.updated_at, s.group_id FROM presentation_cells c "
        "JOIN presentation_subjects s ON s.id = c.subject_id AND s.deleted_at IS NULL AND s.group_id IS NOT NULL "
        "WHERE c.version_id = ?1 AND c.deleted_at IS NULL");
    st.bind(1, m->id);
    while (st.step()) {
      CellCandidate c;
      c.id = st.get_text(0);
      c.version_id = m->id;
      c.image_hash = st.get_text(2);
      c.status = st.get_text(3);
      c.updated_at = st.get_text(4);
      c.subject_group = st.get_text(5);
      by_subject[st.get_text(1)].push_back(std::move(c));
    }
  }

  for (auto& [subject_id, candidates] : by_subject) {
    // Whether the picture is in its own room outweighs everything else: a draft there beats an
    // approved picture from another room. The updated_at values are compared as text.
    std::sort(candidates.begin(), candidates.end(), [&](const CellCandidate& a, const CellCandidate& b) {
      bool a_own = room_of.at(a.version_id) == a.subject_group;
      bool b_own = room_of.at(b.version_id) == b.subject_group;
      if (a_own != b_own) return a_own;
      int ra = status_rank(a.status), rb = status_rank(b.status);
      if (ra != rb) return ra > rb;
      if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
      return a.id < b.id;
    });
    for (size_t i = 1; i < candidates.size(); ++i) {
      const CellCandidate& c = candidates[i];
      conn.execute("UPDATE presentation_cells SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", now, c.id);
      // The log records the version the picture belonged to before any swap below moves it.
      log.losers.push_back({c.id, subject_id, c.version_id, c.image_hash, c.status});
    }
    const CellCandidate& winner = candidates.front();
    if (winner.version_id == kept_id) continue;
    std::optional<std::string> occupant;
    {
      // Deleted rows are looked up on purpose. Any live picture of this subject in the kept
      // version has just lost and been soft-deleted, yet its row still holds the unique pair and
      // would make the move fail.
      auto st = conn.prepare("SELECT id FROM presentation_cells WHERE subject_id = ?1 AND version_id = ?2");
      st.bind_all(subject_id, kept_id);
      if (st.step()) occupant = st.get_text(0);
    }
    if (!occupant) {
      move_cell(winner.id, kept_id);
      continue;
    }
    // The pair (subject, version) is unique over all rows, so the occupant
    // steps aside through the scratch version and takes the winner's place.
    const std::string scratch = scratch_version();
    move_cell(*occupant, scratch);
    move_cell(winner.id, kept_id);
    // With the occupant in K and the winner in L, the occupant goes to scratch, the winner to K,
    // then the occupant to L. The scratch pair is free again afterwards, so one scratch version
    // serves every swap.
    move_cell(*occupant, winner.version_id);
  }
}

}  // namespace

// Normalizing makes an accented letter match whether it is stored as one code point or as a letter
// plus a combining mark.
std::string label_key(std::string_view label) { return to_lower(to_nfc(trim(label))); }

std::optional<std::string> currency_key(const std::optional<std::string>& currency) {
  auto t = trimmed_nonempty(currency);
  if (!t) return std::nullopt;
  // " nok " and "NOK" give the same key.
  return to_upper(*t);
}

std::optional<std::string> maker_key(const std::optional<std::string>& made_by) {
  auto t = trimmed_nonempty(made_by);
  if (!t) return std::nullopt;
  // A blank maker gives no key at all, so money_agrees does not count it as a second maker.
  return label_key(*t);
}

// The columns and the index are added before the log is checked, so an already repaired database
// still receives them.
std::optional<VersionsV82Log> repair_versions_v82(Connection& conn) {
  // SQLite's ADD COLUMN fails if the column exists, hence the check first.
  if (!column_exists(conn, "presentation_cells", "note")) {
    conn.exec("ALTER TABLE presentation_cells ADD COLUMN note TEXT;");
  }
  if (!column_exists(conn, "presentation_versions", "delivered_on")) {
    conn.exec("ALTER TABLE presentation_versions ADD COLUMN delivered_on TEXT;");
  }
  conn.exec(
      "CREATE INDEX IF NOT EXISTS idx_presentation_versions_set "
      "ON presentation_versions(set_id) WHERE deleted_at IS NULL;");

  if (conn.query_int("SELECT EXISTS (SELECT 1 FROM meta WHERE key = 'versions_v82_log')") != 0) {
    return std::nullopt;
  }

  // One timestamp is taken here and shared by the repair's own writes, so rows it deleted can be
  // matched to the run.
  Run run{conn, format_rfc3339(system_now()), {}, {}, {}, {}};
  run.log.migrated_at = run.now;
  run.log.live_pictures_before = count_live_pictures(conn);

  {
    std::vector<std::pair<std::string, std::string>> sets;
    auto st = conn.prepare(
        "SELECT id, label FROM presentation_sets WHERE deleted_at IS NULL ORDER BY position ASC, id ASC");
    while (st.step()) sets.emplace_back(st.get_text(0), st.get_text(1));
    // The set list is complete and its statement reset before repair_set starts writing.
    st.reset();
    for (const auto& [id, label] : sets) run.repair_set(id, label);
  }

  // Runs once after all sets, when widget_map is complete.
  run.log.widgets_remapped = frozen::repoint_widget_steps_v82(conn, run.widget_map);

  {
    auto st = conn.prepare(
        "SELECT v.id, v.label, v.row_group_id, g.id IS NOT NULL, g.deleted_at IS NOT NULL, "
        "COALESCE(s.deleted_at IS NOT NULL, 0) "
        "FROM presentation_versions v "
        "LEFT JOIN presentation_groups g ON g.id = v.row_group_id "
        "LEFT JOIN presentation_sets s ON s.id = g.set_id "
        "WHERE v.deleted_at IS NULL AND v.set_id IS NULL ORDER BY v.id ASC");
    while (st.step()) {
      std::optional<std::string> room = st.get_opt_text(2);
      // Versions in processed rooms still have no set_id at this point, because it is written
      // further down. Without this test they would all be reported as hidden.
      if (room && run.processed_rooms.count(*room)) continue;
      bool group_exists = st.get_int(3) != 0;
      bool group_deleted = st.get_int(4) != 0;
      bool set_deleted = st.get_int(5) != 0;
      // Stays as the reason when the version names no group or a missing one, and also when the
      // group and its set are live but the group was not walked as a room. A deleted room is
      // tested before a deleted set, so it wins if both apply.
      std::string reason = "no_room";
      if (group_exists && group_deleted) {
        reason = "room_deleted";
      } else if (group_exists && set_deleted) {
        reason = "set_deleted";
      }
      run.log.hidden_versions.push_back({st.get_text(0), st.get_text(1), room, reason});
    }
  }

  for (const auto& [set_id, kept_ids] : run.kept_ids_by_set) {
    for (const auto& id : kept_ids) {
      conn.execute("UPDATE presentation_versions SET set_id = ?1 WHERE id = ?2", set_id, id);
    }
  }
  // Applies to all live versions, not just those of the sets repaired above, as the column groups
  // are retired below.
  conn.execute("UPDATE presentation_versions SET group_id = NULL WHERE deleted_at IS NULL AND group_id IS NOT NULL");

  {
    // The groups must be read before the update that follows, since afterwards none of them
    // matches the filter.
    auto st = conn.prepare(
        "SELECT id, label FROM presentation_groups WHERE axis = 'column' AND deleted_at IS NULL ORDER BY id ASC");
    while (st.step()) run.log.folded_column_groups.push_back({st.get_text(0), st.get_text(1)});
  }
  conn.execute(
      "UPDATE presentation_groups SET deleted_at = ?1, updated_at = ?1 WHERE axis = 'column' AND deleted_at IS NULL",
      run.now);

  {
    // Lists live pictures of live subjects that the repair did not settle. If the subject has no
    // group and the version is deleted as well, the missing room is the reason given.
    auto st = conn.prepare(
        "SELECT c.id, c.subject_id, c.version_id, c.image_hash, s.group_id IS NULL FROM presentation_cells c "
        "JOIN presentation_subjects s ON s.id = c.subject_id AND s.deleted_at IS NULL "
        "JOIN presentation_versions v ON v.id = c.version_id "
        "WHERE c.deleted_at IS NULL AND (s.group_id IS NULL OR v.deleted_at IS NOT NULL) ORDER BY c.id ASC");
    while (st.step()) {
      run.log.untouched_cells.push_back({st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3),
                                         st.get_int(4) != 0 ? "subject_without_room" : "version_deleted"});
    }
  }

  run.log.live_pictures_after = count_live_pictures(conn);
  // This row is both the report and the done marker. It is written after all other changes, so an
  // earlier error leaves no marker.
  conn.execute("INSERT INTO meta (key, value) VALUES ('versions_v82_log', ?1)", write_versions_v82_log(run.log));
  return std::move(run.log);
}

// The returned log is dropped because it is already stored in meta.
void migrate_v82_presenter_repair(Connection& conn) { repair_versions_v82(conn); }

}  // namespace mosk::db::migrations::data_repairs
