/*
 * Reads the live project row into a Project, folds the key and value rows of meta into a
 * ProjectMeta, and tests meta for the example marker. The three reads are independent and can run
 * in any order. A missing project row throws, whereas missing meta keys leave the defaults of
 * ProjectMeta in place.
 */
#include "project/store.h"

#include <charconv>

namespace mosk::project {


namespace {

// A signed 32-bit decimal with an optional leading sign; 0 otherwise.
int32_t parse_i32(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // Only one sign may lead: "+7" gives 7, while "+-7" gives 0.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0;
  }
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters or a value outside 32 bits discard the whole number, so no partial result
  // gets through.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

Project read_project(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, name, description, client_name, currency, language, cover_image_id, created_at, updated_at, "
      "updated_by, vat_rate_pct, markup_pct, contingency_pct FROM project WHERE deleted_at IS NULL LIMIT 1");
  if (!st.step()) throw db::NoRowsError();
  Project p;
  // Column indexes must stay in step with the SELECT above.
  p.id = st.get_text(0);
  p.name = st.get_text(1);
  p.description = st.get_opt_text(2);
  p.client_name = st.get_opt_text(3);
  p.currency = st.get_text(4);
  p.language = st.get_text(5);
  p.cover_image_id = st.get_opt_text(6);
  p.created_at = st.get_text(7);
  p.updated_at = st.get_text(8);
  p.updated_by = st.get_text(9);
  p.vat_rate_pct = st.get_double(10);
  p.markup_pct = st.get_double(11);
  p.contingency_pct = st.get_double(12);
  return p;
}

ProjectMeta read_project_meta(db::Connection& conn) {
  ProjectMeta m;
  auto st = conn.prepare("SELECT key, value FROM meta");
  while (st.step()) {
    std::string key = st.get_text(0);
    std::string value = st.get_text(1);
    if (key == "schema_version") m.schema_version = parse_i32(value);
    else if (key == "file_id") m.file_id = std::move(value);
    else if (key == "created_at") m.created_at = std::move(value);
    else if (key == "updated_at") m.updated_at = std::move(value);
    else if (key == "app_version_created") m.app_version_created = std::move(value);
    else if (key == "app_version_modified") m.app_version_modified = std::move(value);
  }
  return m;
}

bool is_example(db::Connection& conn) {
  try {
    // EXISTS returns 1 or 0, so only the presence of the key matters and its value is not read.
    return conn.query_int("SELECT EXISTS (SELECT 1 FROM meta WHERE key = 'example_project')") != 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace mosk::project
