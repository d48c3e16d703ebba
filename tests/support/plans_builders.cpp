/*
 * Places plan rows with SQL, bound by position through ProjectBuilder::sql. The single-row helpers
 * make a UUID, insert under it and return it, and the returned ids are the arguments of later
 * helpers: a version and a drawing first, then the pins, markup or version drawing that name them.
 * The bulk helper instead derives its ids from a prefix and lets the database generate the rows.
 */
#include "support/plans_builders.h"

#include "state/project_access.h"
#include "util/ids.h"

namespace mosk::testing {

std::string plan_version(ProjectBuilder& b, const std::string& name) {
  std::string id = new_uuid();
  // The first version gets ordinal 1, and with a highest ordinal of 3 the next gets 4. The
  // subquery has no filter, so deleted versions count too.
  b.sql("INSERT INTO versions (id, name, ordinal, created_at, updated_at) "
        "VALUES (?1, ?2, (SELECT COALESCE(MAX(ordinal), 0) + 1 FROM versions), ?3, ?3)",
        id, name, ProjectBuilder::kBuiltAt);
  return id;
}

std::string plan_drawing(ProjectBuilder& b, const std::string& name, double position) {
  std::string id = new_uuid();
  b.sql("INSERT INTO drawings (id, name, kind, position, created_at, updated_at) "
        "VALUES (?1, ?2, 'floorplan', ?3, ?4, ?4)",
        id, name, position, ProjectBuilder::kBuiltAt);
  return id;
}

std::string plan_pin(ProjectBuilder& b, const PinRow& row) {
  std::string id = new_uuid();
  // ?9 fills both timestamps, so a pin given its own created_at gets the same updated_at.
  b.sql("INSERT INTO plan_pins (id, version_id, drawing_id, page_index, product_id, geometry, count, needs_verify, "
        "deleted_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '{\"x\":0.5,\"y\":0.5}', ?6, ?7, ?8, ?9, ?9)",
        id, row.version_id, row.drawing_id, row.page_index, row.product_id, row.count, row.needs_verify,
        row.deleted_at, row.created_at);
  return id;
}

void plan_pins_bulk(ProjectBuilder& b, const PinRow& row, int64_t n, int64_t products, const std::string& prefix) {
  // One transaction spares a commit per statement. SQLite refuses a nested BEGIN, so the caller
  // must not have a transaction open.
  b.sql("BEGIN");
  // The recursion yields 0 to products - 1, and its first row comes without a test, so a count of
  // 0 would still insert one. Pass at least 1, also because the pins take their index modulo this
  // number.
  b.sql("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?1) "
        "INSERT INTO products (id, name, position, created_at, updated_at) "
        "SELECT ?2 || i, 'Product ' || i, i, ?3, ?3 FROM k",
        products, prefix, ProjectBuilder::kBuiltAt);
  // With prefix "a-", n 5 and products 3, pins a-pin-0 to a-pin-4 go to a-0, a-1, a-2, a-0, a-1.
  // Only version_id, drawing_id and count are taken from the row; its page, flags and times are
  // ignored. A prefix used twice in one project repeats the ids.
  b.sql("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?1) "
        "INSERT INTO plan_pins (id, version_id, drawing_id, page_index, product_id, geometry, count, created_at, "
        "updated_at) SELECT ?4 || 'pin-' || i, ?2, ?3, 0, ?4 || (i % ?5), '{\"x\":0.5,\"y\":0.5}', ?6, ?7, ?7 FROM k",
        n, row.version_id, row.drawing_id, prefix, products, row.count, ProjectBuilder::kBuiltAt);
  b.sql("COMMIT");
}

namespace {
std::optional<std::string> deleted_if(bool deleted) {
  return deleted ? std::optional<std::string>(std::string(ProjectBuilder::kBuiltAt)) : std::nullopt;
}
}  // namespace

// Names no kind or position, leaving both to the table, unlike plan_drawing.
std::string drawing_row(ProjectBuilder& b) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO drawings (id, name, created_at, updated_at) VALUES (?1, 'Plan', ?2, ?2)", id,
        ProjectBuilder::kBuiltAt);
  return id;
}

// The page row refers to the id of the first insert, so the order matters. Only the version
// drawing's id is returned; the page's own id is dropped.
std::string version_drawing_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id) {
  const std::string id = new_uuid();
  b.sql(
      "INSERT INTO version_drawings (id, version_id, drawing_id, asset_hash, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 'hash', ?4, ?4)",
      id, version_id, drawing_id, ProjectBuilder::kBuiltAt);
  b.sql(
      "INSERT INTO drawing_pages (id, version_drawing_id, page_index, created_at, updated_at) "
      "VALUES (?1, ?2, 0, ?3, ?3)",
      new_uuid(), id, ProjectBuilder::kBuiltAt);
  return id;
}

// The geometry is an empty object, so use plan_pin where a test needs x and y. A deleted pin
// carries its creation time as its deletion time.
std::string plan_pin_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id,
                         const std::string& product_id, bool deleted) {
  const std::string id = new_uuid();
  b.sql(
      "INSERT INTO plan_pins (id, version_id, drawing_id, product_id, geometry, created_at, updated_at, "
      "deleted_at) VALUES (?1, ?2, ?3, ?4, '{}', ?5, ?5, ?6)",
      id, version_id, drawing_id, product_id, ProjectBuilder::kBuiltAt, deleted_if(deleted));
  return id;
}

std::string markup_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id) {
  const std::string id = new_uuid();
  b.sql(
      "INSERT INTO plan_markup_elements (id, version_id, drawing_id, kind, x, y, width, height, data, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, 'line', 0, 0, 1, 1, '{}', ?4, ?4)",
      id, version_id, drawing_id, ProjectBuilder::kBuiltAt);
  return id;
}

}  // namespace mosk::testing
