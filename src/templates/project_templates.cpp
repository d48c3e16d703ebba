/*
 * Lists, reads, saves and deletes templates, and fills a new project's database from one. Built-in
 * templates come from memory and the user's from files in one folder, so ids that will name a file
 * pass an id check before the file is touched. A new project takes two steps:
 * resolve_for_new_project picks the template, or none, and apply_to_new_project writes its
 * products through the caller's connection. The second step opens no transaction, so an exception
 * halfway leaves earlier inserts for the caller to roll back.
 */
#include "templates/project_templates.h"

#include <map>

#include "db/change_log.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "spaces/room_codes/ref_codes.h"
#include "records/builtin_templates.h"
#include "records/template_store.h"
#include "spaces/tree.h"
#include "templates/folder.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::templates {

namespace {

constexpr std::string_view kFolder = "templates";

// Tells two kinds of absence apart: a key with no row throws NoRowsError, while a row holding NULL
// gives nullopt. apply_to_new_project relies on both outcomes.
std::optional<std::string> meta_value(db::Connection& conn, std::string_view key) {
  auto st = conn.prepare("SELECT value FROM meta WHERE key = ?1");
  st.bind_all(key);
  if (!st.step()) throw db::NoRowsError();
  return st.get_opt_text(0);
}

// The scheme of a room's products: one remembered in this run, else the
// room's first live scheme, else a new "Default" one for the room, mapped
// into the active presentation.
std::string room_scheme(db::Connection& conn, std::map<std::string, std::string>& remembered,
                        const std::string& room, const std::optional<std::string>& presentation,
                        const std::string& now) {
  // Saves a query for each further product of the same room. The key is the exact room text, so
  // names differing in case or spacing are separate entries here.
  if (auto it = remembered.find(room); it != remembered.end()) return it->second;
  std::optional<std::string> found;
  auto st = conn.prepare(
      "SELECT id FROM schemes WHERE deleted_at IS NULL AND room = ?1 ORDER BY position ASC, created_at ASC LIMIT 1");
  st.bind_all(room);
  if (st.step()) found = st.get_text(0);
  // The query is finished with before the inserts below write to the table it reads.
  st.reset();
  if (!found) {
    found = new_uuid();
    conn.execute(
        "INSERT INTO schemes (id, name, room, position, created_at, updated_at, updated_by) "
        "VALUES (?1, 'Default', ?2, 1.0, ?3, ?3, 'solo')",
        *found, room, now);
    // Without an active presentation the scheme is still made, just not mapped. A mapping the room
    // already has in that presentation is kept, because the conflict clause skips the insert.
    if (presentation)
      conn.execute(
          "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(presentation_id, room) DO NOTHING",
          new_uuid(), *presentation, room, *found, now);
  }
  remembered.emplace(room, *found);
  return *found;
}

}  // namespace

Template get_template(const platform::Shell& shell, std::string_view id) {
  // Built-in ids are answered before the id check and the folder are reached, so a user file with
  // the same id cannot replace a built-in template.
  if (const Template* builtin = records::find_builtin_project_template(id)) return *builtin;
  records::require_safe_id(id);
  auto text = read_template(folder(shell, kFolder), id);
  if (!text) throw AppError::invalid("template not found: " + std::string(id));
  return records::read_user_project_template(*text);
}

std::vector<DocumentTemplateSummary> list_templates(const platform::Shell& shell) {
  return records::project_template_list(read_folder(folder(shell, kFolder)));
}

Template save_template(const platform::Shell& shell, Template t) {
  // Must run before the id is checked and used as a file name, since an empty id gets its UUID
  // here. The caller gets this prepared template back, not the one passed in.
  t = records::prepare_save(std::move(t));
  const auto dir = folder(shell, kFolder);
  records::require_safe_id(t.id);
  write_template(dir, t.id, records::serialize_pretty(t));
  return t;
}

void delete_template(const platform::Shell& shell, std::string_view id) {
  // Both checks throw to refuse, so a refused id leaves its file in place.
  records::check_delete(id);
  const auto dir = folder(shell, kFolder);
  records::require_safe_id(id);
  remove_template(dir, id);
}

std::optional<Template> resolve_for_new_project(const platform::Shell& shell, std::string_view template_id) {
  if (template_id.empty() || template_id == "none") return std::nullopt;
  // Unlike in get_template, an unknown built-in id stops here and is not tried as a user file.
  if (records::is_builtin_id(template_id)) {
    if (const Template* builtin = records::find_builtin_project_template(template_id)) return *builtin;
    throw AppError::invalid("builtin template not found: " + std::string(template_id));
  }
  records::require_safe_id(template_id);
  return records::read_user_project_template(read_file_bytes(file_of(folder(shell, kFolder), template_id)));
}

void apply_to_new_project(db::Connection& conn, const Template& t, const std::string& now) {
  const std::string active_scheme = meta_value(conn, "active_scheme_id").value_or("");
  std::optional<std::string> presentation;
  try {
    // The presentation is optional: a failed read leaves it empty and products are still added.
    // The active scheme above has no such fallback, so its missing row ends the whole call.
    presentation = meta_value(conn, "active_presentation_id");
  } catch (const std::exception&) {
  }
  const records::RefFormat format = ref_codes::load_ref_format(conn);
  std::map<std::string, std::string> schemes;
  int64_t n = 0;
  for (const records::TemplateProduct& p : t.products) {
    // Counted before the blank-name test, so skipped entries leave gaps: names "A", "" and "B"
    // give positions 1 and 3.
    ++n;
    const std::string name(trim(p.name));
    if (name.empty()) continue;
    const std::string scheme = p.room ? room_scheme(conn, schemes, *p.room, presentation, now) : active_scheme;
    std::optional<std::string> prefix;
    // The prefix has to be settled before next_ref_code, which takes it as input. A product
    // without a room, or with a blank one, passes no prefix.
    if (p.room && !rules::is_blank(*p.room)) prefix = ref_codes::ensure_room_prefix(conn, *p.room);
    const std::string id = new_uuid();
    const std::string code = ref_codes::next_ref_code(conn, format, prefix, id);
    std::optional<std::string> space;
    if (p.room && !p.room->empty()) space = spaces::find_or_create_room(conn, *p.room, now);
    conn.execute(
        "INSERT INTO products (id, ref_code, name, room, space_id, category, position, status, created_at, "
        "updated_at, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'draft', ?8, ?8, 'solo')",
        id, code, name, p.room, space, p.category, static_cast<double>(n), now);
    // Written after the product because the row refers to its id. The same position is used in
    // both tables, so the order within the scheme matches the template's.
    conn.execute(
        "INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?4)",
        scheme, id, static_cast<double>(n), now);
    db::log_change_from(conn, "template", "products", id, "insert", std::nullopt, std::nullopt, std::nullopt, now);
  }
}

}  // namespace mosk::templates
