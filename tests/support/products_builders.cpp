/*
 * Places product-related rows one statement at a time through ProjectBuilder::sql, which takes the
 * project connection anew for each call. A helper that writes two tables therefore does so in two
 * separate steps, the referenced row first: the drawing before its pin, the attachment before its
 * document row. The two UPDATE helpers change rows that must already be there, and quietly do
 * nothing when no row matches.
 */
#include "support/products_builders.h"

#include "util/ids.h"

namespace mosk::testing {

namespace {
constexpr std::string_view kAt = ProjectBuilder::kBuiltAt;
}

// An SQL parameter cannot stand for a column name, so the name is joined into the text and only
// the value and id are bound. The row's updated_at keeps its old value.
void set_product(ProjectBuilder& b, const std::string& product_id, const std::string& column, const db::Value& value) {
  b.sql("UPDATE products SET " + column + " = ?1 WHERE id = ?2", value, product_id);
}

// Needs the scheme_products row to exist, for instance from ProjectBuilder::link. Passing none
// clears the choice.
void choose(ProjectBuilder& b, const std::string& scheme_id, const std::string& product_id,
            const std::optional<std::string>& alt_id) {
  b.sql("UPDATE scheme_products SET chosen_alt_id = ?1 WHERE scheme_id = ?2 AND product_id = ?3", alt_id, scheme_id,
        product_id);
}

std::string measure_row(ProjectBuilder& b, const std::string& product_id, double position, int sign,
                        std::optional<double> length_mm, std::optional<double> height_mm, double count) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO measure_rows (id, product_id, position, sign, length_mm, height_mm, count, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
        id, product_id, position, sign, length_mm, height_mm, count, kAt);
  return id;
}

// Each call makes its own drawing, so two pins from here never share one.
std::string plan_pin(ProjectBuilder& b, const std::string& product_id, const std::string& version_id, int64_t count,
                     bool deleted) {
  const std::string drawing = new_uuid(), id = new_uuid();
  b.sql("INSERT INTO drawings (id, name, created_at, updated_at) VALUES (?1, 'Plan', ?2, ?2)", drawing, kAt);
  b.sql("INSERT INTO plan_pins (id, version_id, drawing_id, product_id, geometry, count, created_at, updated_at, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, '{}', ?5, ?6, ?6, ?7)",
        id, version_id, drawing, product_id, count, kAt,
        deleted ? std::optional<std::string>(kAt) : std::nullopt);
  return id;
}

// Position is fixed at 0, so several images of one alternative tie.
std::string alt_image(ProjectBuilder& b, const std::string& alt_id, const std::string& bytes) {
  const std::string hash = b.image(bytes);
  b.sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, ?3)", alt_id, hash,
        kAt);
  return hash;
}

std::string alt_document(ProjectBuilder& b, const std::string& alt_id, const std::string& bytes) {
  const std::string hash = sha256_hex(bytes);
  // The hash is the key, so a second alternative given the same bytes reuses the stored attachment
  // and only gains its own document row.
  b.sql("INSERT OR IGNORE INTO attachments (hash, mime, bytes, byte_size, created_at) "
        "VALUES (?1, 'application/pdf', ?2, ?3, ?4)",
        hash, bytes, static_cast<int64_t>(bytes.size()), kAt);
  b.sql("INSERT INTO alternative_documents (alt_id, hash, kind, label, downloaded_at) "
        "VALUES (?1, ?2, 'datasheet', 'Sheet', ?3)",
        alt_id, hash, kAt);
  return hash;
}

std::string product_field(ProjectBuilder& b, const std::string& product_id, const std::string& key) {
  // The id follows from the key: "width" gives "fd_width". A second product with that key thus
  // joins the existing definition instead of making another.
  const std::string id = "fd_" + key;
  b.sql("INSERT OR IGNORE INTO field_defs (id, scope, key, label, type, created_at, updated_at) "
        "VALUES (?1, 'core', ?2, ?2, 'text', ?3, ?3)",
        id, key, kAt);
  b.sql("INSERT INTO product_fields (product_id, field_def_id, position, req_priority) VALUES (?1, ?2, 1, 'must')",
        product_id, id);
  return id;
}

std::string scheme_item(ProjectBuilder& b, const std::string& scheme_id, const std::string& product_id,
                        const std::string& alt_id) {
  const std::string id = new_uuid();
  b.sql("INSERT INTO scheme_items (id, scheme_id, product_id, alternative_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        id, scheme_id, product_id, alt_id, kAt);
  return id;
}

}  // namespace mosk::testing
