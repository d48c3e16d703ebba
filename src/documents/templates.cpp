/*
 * Finds, lists, saves and deletes document templates, putting the built-in ones together with the
 * user's files in one folder. The folder is worked out from the shell on each call, and nothing is
 * cached here. An id passes require_safe_id before it is used to read, write or remove a file.
 */
#include "documents/templates.h"

#include "error/app_error.h"
#include "records/builtin_templates.h"
#include "records/template_store.h"
#include "templates/folder.h"
#include "util/unicode.h"

namespace mosk::documents {

namespace {

constexpr std::string_view kFolder = "document_templates";

}  // namespace

DocumentTemplate get_template(const platform::Shell& shell, std::string_view id) {
  // Built-in templates are tried first, so a user file with the same id would not be reached.
  if (const DocumentTemplate* builtin = records::find_builtin_document_template(id)) return *builtin;
  records::require_safe_id(id);
  auto text = templates::read_template(templates::folder(shell, kFolder), id);
  if (!text) throw AppError::invalid("document template not found: " + std::string(id));
  // A file that is not text is a failed read, not a malformed template.
  if (!is_valid_utf8(*text)) throw AppError::io_other("stream did not contain valid UTF-8");
  return records::read_user_document_template(*text);
}

std::vector<DocumentTemplateSummary> list_templates(const platform::Shell& shell) {
  return records::document_template_list(templates::read_folder(templates::folder(shell, kFolder)));
}

DocumentTemplate save_template(const platform::Shell& shell, DocumentTemplate t) {
  // Comes first because it settles the id, which is then checked and used for the file.
  t = records::prepare_save(std::move(t));
  const auto dir = templates::folder(shell, kFolder);
  records::require_safe_id(t.id);
  templates::write_template(dir, t.id, records::serialize_pretty(t));
  return t;
}

void delete_template(const platform::Shell& shell, std::string_view id) {
  // Asked before the folder is looked up, so a refusal here leaves the files untouched.
  records::check_delete(id);
  const auto dir = templates::folder(shell, kFolder);
  records::require_safe_id(id);
  templates::remove_template(dir, id);
}

}  // namespace mosk::documents
