/*
 * Inserts design versions and plan pins straight through SQL, all stamped with the builder's fixed
 * time, and returns each new row's id for the test to use.
 */
#include "support/widgets_builders.h"

#include "util/ids.h"

namespace mosk::testing::widget_rows {

namespace {
constexpr std::string_view kAt = ProjectBuilder::kBuiltAt;
std::optional<std::string> deleted_at(bool deleted) {
  return deleted ? std::optional<std::string>(std::string(kAt)) : std::nullopt;
}
}  // namespace

// The ordinal is one above the largest present, so the first version in an empty table gets 1. An
// active version replaces the previous one under the single meta key.
std::string design_version(ProjectBuilder& b, bool active) {
  std::string id = new_uuid();
  b.sql("INSERT INTO versions (id, name, ordinal, created_at, updated_at) "
        "VALUES (?1, 'V', (SELECT COALESCE(MAX(ordinal), 0) + 1 FROM versions), ?2, ?2)",
        id, kAt);
  if (active)
    b.sql("INSERT INTO meta (key, value) VALUES ('active_version_id', ?1) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          id);
  return id;
}

// The drawing goes in first because the pin refers to it. A deleted pin keeps its row and only
// gets a deletion time.
std::string pin(ProjectBuilder& b, const std::string& version_id, const std::string& product_id, int64_t count,
                bool deleted) {
  std::string drawing = new_uuid(), id = new_uuid();
  b.sql("INSERT INTO drawings (id, name, created_at, updated_at) VALUES (?1, 'Plan', ?2, ?2)", drawing, kAt);
  b.sql("INSERT INTO plan_pins (id, version_id, drawing_id, product_id, geometry, count, created_at, updated_at, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, '{}', ?5, ?6, ?6, ?7)",
        id, version_id, drawing, product_id, count, kAt, deleted_at(deleted));
  return id;
}

}  // namespace mosk::testing::widget_rows
