/*
 * Places versions and presentation rows with SQL, each insert under a fresh UUID that is returned.
 * Tests build from the top down: a set's id goes into its subjects, versions and groups, and a
 * cell then takes a subject id and a version id. Each helper runs a single statement and opens no
 * transaction of its own.
 */
#include "support/presentations_builders.h"

#include "util/ids.h"

namespace mosk::testing {

// The caller picks the ordinal, where plan_version computes the next one, so a test can plant gaps
// or a chosen order.
std::string version_row(ProjectBuilder& b, const std::string& name, int64_t ordinal,
                        const std::optional<std::string>& presentation_id) {
  const std::string id = new_uuid();
  b.sql(
      "INSERT INTO versions (id, name, ordinal, presentation_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      id, name, ordinal, presentation_id, ProjectBuilder::kBuiltAt);
  return id;
}

namespace {
// Built during static initialization, so the helpers using it must not be called from another
// file's static initializers.
const std::string kAt(ProjectBuilder::kBuiltAt);
}

// created_at fills updated_at as well, so sets can share a position and still differ in age.
std::string presentation_set_row(ProjectBuilder& b, const std::string& label, double position,
                                 const std::string& created_at) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO presentation_sets (id, label, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", id,
        label, position, created_at);
  return id;
}

std::string presentation_subject_row(ProjectBuilder& b, const std::string& set_id, const std::string& label,
                                     double position, const std::optional<std::string>& group_id) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO presentation_subjects (id, label, position, set_id, group_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        id, label, position, set_id, group_id, kAt);
  return id;
}

// The set is optional here, unlike for subjects and groups, so a version belonging to no set can
// be made. Its position is a whole number, where theirs is a double.
std::string presentation_version_row(ProjectBuilder& b, const std::optional<std::string>& set_id,
                                     const std::string& label, int64_t position) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO presentation_versions (id, label, position, set_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        id, label, position, set_id, kAt);
  return id;
}

// The status comes before the image hash in the parameters but after it in the columns. Both are
// strings, so swapped arguments still compile. The hash is stored as given, and no image is placed
// for it.
std::string presentation_cell_row(ProjectBuilder& b, const std::string& subject_id, const std::string& version_id,
                                  const std::string& status, const std::string& image_hash) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO presentation_cells (id, subject_id, version_id, image_hash, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        id, subject_id, version_id, image_hash, status, kAt);
  return id;
}

// The axis is stored as given, and row_group_id can tie the group to another one made earlier.
std::string presentation_group_row(ProjectBuilder& b, const std::string& set_id, const std::string& label,
                                   double position, const std::string& axis,
                                   const std::optional<std::string>& row_group_id) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO presentation_groups (id, set_id, axis, label, position, row_group_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        id, set_id, axis, label, position, row_group_id, kAt);
  return id;
}

// SQL cannot bind a table name, so it is joined into the statement and must be a plain name
// written by the test. updated_at stays as it was, and an id that matches no row changes nothing.
void soft_delete_row(ProjectBuilder& b, const std::string& table, const std::string& id) {
  b.sql("UPDATE " + table + " SET deleted_at = ?1 WHERE id = ?2", kAt, id);
}

}  // namespace mosk::testing
