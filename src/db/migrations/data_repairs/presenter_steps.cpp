/*
 * Reshapes presentation tables in three steps that build on one another. First, existing subjects
 * and versions are put into a set; then rows without a group get one per set and axis; last, the
 * columns a set shares are copied for each live row group and the cells are moved to the copies.
 * The last step finds a row group's cells through the subjects' group_id, which the second step
 * fills where it was NULL. Shared originals are soft-deleted once the copying is done.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/migrations/data_repairs/steps_58_to_82.h"
#include "util/ids.h"
#include "util/time.h"

namespace mosk::db::migrations::data_repairs {
namespace {

// The added set_id columns must allow NULL: with foreign keys on, SQLite refuses to add a
// REFERENCES column whose default is not NULL. Existing rows are filled by the updates that
// follow.
constexpr const char* kSetsSchema = R"sql(
CREATE TABLE presentation_sets (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);
CREATE INDEX idx_presentation_sets_position
  ON presentation_sets(position) WHERE deleted_at IS NULL;
ALTER TABLE presentation_subjects ADD COLUMN set_id TEXT REFERENCES presentation_sets(id) ON DELETE CASCADE;
ALTER TABLE presentation_versions ADD COLUMN set_id TEXT REFERENCES presentation_sets(id) ON DELETE CASCADE;
CREATE INDEX idx_presentation_subjects_set
  ON presentation_subjects(set_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_presentation_versions_set
  ON presentation_versions(set_id) WHERE deleted_at IS NULL;
)sql";

// In presentation_groups the new column points back into the same table, from a column group to
// its row group. NULL marks a row group or a column group still shared by the whole set.
constexpr const char* kRowGroupSchema = R"sql(
ALTER TABLE presentation_versions ADD COLUMN row_group_id TEXT REFERENCES presentation_groups(id);
CREATE INDEX idx_presentation_versions_row_group
  ON presentation_versions(row_group_id) WHERE deleted_at IS NULL;
ALTER TABLE presentation_groups ADD COLUMN row_group_id TEXT REFERENCES presentation_groups(id);
CREATE INDEX idx_presentation_groups_row_group
  ON presentation_groups(row_group_id) WHERE deleted_at IS NULL;
)sql";

struct ColumnGroup {
  std::string id;
  std::string label;
  double position = 0;
  bool collapsed = false;
};

// What a copy takes over from its original. The optional members keep NULL apart from zero or
// empty text.
struct SharedVersion {
  std::string id;
  std::string label;
  int64_t position = 0;
  std::optional<double> amount;
  std::optional<std::string> currency;
  bool paid = false;
  std::optional<std::string> made_by;
  std::optional<std::string> group_id;
};

}  // namespace

void migrate_v65_presentation_sets(Connection& conn) {
  conn.exec(kSetsSchema);
  // Soft-deleted rows count as well, since they also need a set. A file with neither subjects nor
  // versions gets the new tables and columns but no set.
  bool any = conn.query_int(
                 "SELECT EXISTS (SELECT 1 FROM presentation_subjects) "
                 "OR EXISTS (SELECT 1 FROM presentation_versions)") != 0;
  if (!any) return;
  std::string now = format_rfc3339(system_now());
  std::string set_id = new_uuid();
  conn.execute(
      "INSERT INTO presentation_sets (id, label, position, created_at, updated_at, updated_by) "
      "VALUES (?1, 'Set 1', 1.0, ?2, ?2, 'migration_v65')",
      set_id, now);
  conn.execute("UPDATE presentation_subjects SET set_id = ?1 WHERE set_id IS NULL", set_id);
  conn.execute("UPDATE presentation_versions SET set_id = ?1 WHERE set_id IS NULL", set_id);
}

void migrate_v67_default_groups(Connection& conn) {
  struct Axis {
    const char* axis;
    const char* table;
  };
  // Table names cannot be bound as parameters, so they are joined into the SQL; both come from the
  // literals here.
  for (const Axis& a : {Axis{"row", "presentation_subjects"}, Axis{"column", "presentation_versions"}}) {
    const std::string table = a.table;
    std::vector<std::string> set_ids;
    {
      // There is no deleted_at filter, so a set whose ungrouped rows are all soft-deleted gets a
      // group too.
      auto st = conn.prepare("SELECT DISTINCT set_id FROM " + table + " WHERE group_id IS NULL ORDER BY set_id");
      while (st.step()) set_ids.push_back(st.get_text(0));
    }
    for (const auto& set_id : set_ids) {
      std::string now = format_rfc3339(system_now());
      auto groups = conn.prepare(
          "SELECT COUNT(*), MIN(position) FROM presentation_groups "
          "WHERE set_id = ?1 AND axis = ?2 AND deleted_at IS NULL");
      groups.bind_all(set_id, a.axis);
      // An aggregate without GROUP BY gives exactly one row, so there is no empty case to test;
      // without groups the count is 0 and MIN is NULL.
      groups.step();
      int64_t n = groups.get_int(0);
      std::optional<double> lowest = groups.get_opt_double(1);
      // Ends the read of presentation_groups before the insert into the same table.
      groups.reset();
      // Puts the new group ahead of the existing ones: with groups at 1.0 and 2.0 it becomes
      // "Group 3" at 0.0, and in a set without groups "Group 1" at 1.0.
      double position = lowest ? *lowest - 1.0 : 1.0;
      std::string group_id = new_uuid();
      conn.execute(
          "INSERT INTO presentation_groups (id, set_id, axis, label, position, created_at, updated_at, updated_by) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'migration_v67')",
          group_id, set_id, a.axis, "Group " + std::to_string(n + 1), position, now);
      conn.execute("UPDATE " + table + " SET group_id = ?1 WHERE set_id = ?2 AND group_id IS NULL", group_id,
                   set_id);
    }
  }
}

void migrate_v68_row_group_columns(Connection& conn) {
  conn.exec(kRowGroupSchema);
  const std::string now = format_rfc3339(system_now());

  struct RowGroup {
    std::string id;
    std::string set_id;
  };
  std::vector<RowGroup> row_groups;
  {
    auto st = conn.prepare(
        "SELECT id, set_id FROM presentation_groups WHERE axis = 'row' AND deleted_at IS NULL "
        "ORDER BY position ASC");
    while (st.step()) row_groups.push_back({st.get_text(0), st.get_text(1)});
  }

  for (const auto& row : row_groups) {
    // Old id to copy id, fresh for each row group, so that its cells can reach no copies but its
    // own. Two row groups over three shared versions give six copies.
    std::map<std::string, std::string> group_copies;
    std::map<std::string, std::string> version_copies;

    std::vector<ColumnGroup> column_groups;
    {
      // `row_group_id IS NULL` leaves out the copies made for earlier row groups of the same set,
      // which carry this set_id too.
      auto st = conn.prepare(
          "SELECT id, label, position, collapsed FROM presentation_groups "
          "WHERE set_id = ?1 AND axis = 'column' AND row_group_id IS NULL AND deleted_at IS NULL");
      st.bind(1, row.set_id);
      while (st.step()) column_groups.push_back({st.get_text(0), st.get_text(1), st.get_double(2), st.get_bool(3)});
    }
    for (const auto& g : column_groups) {
      std::string copy_id = new_uuid();
      conn.execute(
          "INSERT INTO presentation_groups (id, set_id, axis, label, position, collapsed, row_group_id, "
          "created_at, updated_at, updated_by) "
          "VALUES (?1, ?2, 'column', ?3, ?4, ?5, ?6, ?7, ?7, 'migration_v68')",
          copy_id, row.set_id, g.label, g.position, g.collapsed, row.id, now);
      group_copies[g.id] = copy_id;
    }

    std::vector<SharedVersion> versions;
    {
      // No row_group_id test is needed here because the copies below are inserted without a
      // set_id. If they were given one, the next row group of the set would copy them again.
      auto st = conn.prepare(
          "SELECT id, label, position, amount, currency, paid, made_by, group_id FROM presentation_versions "
          "WHERE set_id = ?1 AND deleted_at IS NULL");
      st.bind(1, row.set_id);
      while (st.step()) {
        versions.push_back({st.get_text(0), st.get_text(1), st.get_int(2), st.get_opt_double(3), st.get_opt_text(4),
                            st.get_bool(5), st.get_opt_text(6), st.get_opt_text(7)});
      }
    }
    for (const auto& v : versions) {
      std::optional<std::string> group;
      if (v.group_id) {
        auto it = group_copies.find(*v.group_id);
        // A group that was not copied, for example a soft-deleted one, leaves the version's copy
        // without a group.
        if (it != group_copies.end()) group = it->second;
      }
      std::string copy_id = new_uuid();
      conn.execute(
          "INSERT INTO presentation_versions (id, label, position, amount, currency, paid, made_by, row_group_id, "
          "group_id, created_at, updated_at, updated_by) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, 'migration_v68')",
          copy_id, v.label, v.position, v.amount, v.currency, v.paid, v.made_by, row.id, group, now);
      version_copies[v.id] = copy_id;
    }

    std::vector<std::pair<std::string, std::string>> cells;
    {
      auto st = conn.prepare(
          "SELECT c.id, c.version_id FROM presentation_cells c "
          "JOIN presentation_subjects s ON s.id = c.subject_id WHERE s.group_id = ?1");
      st.bind(1, row.id);
      while (st.step()) cells.emplace_back(st.get_text(0), st.get_text(1));
    }
    for (const auto& [cell_id, version_id] : cells) {
      auto it = version_copies.find(version_id);
      // Cells of a version that was not copied, such as a soft-deleted one, keep pointing at it.
      if (it == version_copies.end()) continue;
      conn.execute("UPDATE presentation_cells SET version_id = ?1, updated_at = ?2 WHERE id = ?3", it->second, now,
                   cell_id);
    }
  }

  // Must follow the whole loop: the queries there read live originals, so deleting them sooner
  // would leave later row groups of the set with nothing to copy.
  conn.execute(
      "UPDATE presentation_versions SET deleted_at = ?1, updated_at = ?1 "
      "WHERE row_group_id IS NULL AND deleted_at IS NULL",
      now);
  // The axis test matters, because row groups have a NULL row_group_id as well and would otherwise
  // be deleted along with the shared column groups.
  conn.execute(
      "UPDATE presentation_groups SET deleted_at = ?1, updated_at = ?1 "
      "WHERE axis = 'column' AND row_group_id IS NULL AND deleted_at IS NULL",
      now);
}

}  // namespace mosk::db::migrations::data_repairs
