#include "support/presentations_builders.h"

#include "util/ids.h"

namespace mosk::testing {

namespace {
std::optional<std::string> deleted_if(bool deleted) {
  return deleted ? std::optional<std::string>(std::string(ProjectBuilder::kBuiltAt)) : std::nullopt;
}
}  // namespace

std::string drawing_row(ProjectBuilder& b) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO drawings (id, name, created_at, updated_at) VALUES (?1, 'Plan', ?2, ?2)", id,
        ProjectBuilder::kBuiltAt);
  return id;
}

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

std::string version_row(ProjectBuilder& b, const std::string& name, int64_t ordinal,
                        const std::optional<std::string>& presentation_id) {
  const std::string id = new_uuid();
  b.sql(
      "INSERT INTO versions (id, name, ordinal, presentation_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      id, name, ordinal, presentation_id, ProjectBuilder::kBuiltAt);
  return id;
}

}  // namespace mosk::testing
