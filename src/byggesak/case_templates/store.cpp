/*
 * Keeps permit-case templates as JSON files and their attachment contents as files named by hash.
 * The folders are worked out from the shell on each call, so nothing is cached between calls.
 * Loading, deleting and writing a template check its id before it becomes part of a file name.
 * store_blob makes no such check of the hash, so its caller must have done it already.
 */
#include "byggesak/case_templates/store.h"

#include "error/app_error.h"
#include "records/template_store.h"
#include "templates/folder.h"
#include "util/files.h"
#include "util/ids.h"

namespace mosk::byggesak::case_templates {

namespace fs = std::filesystem;

fs::path templates_dir(const platform::Shell& shell) { return templates::folder(shell, "byggesak_templates"); }

fs::path blobs_dir(const platform::Shell& shell) { return templates::subfolder(templates_dir(shell), "blobs"); }

std::vector<ByggesakTemplateSummary> list_saved_templates(const platform::Shell& shell) {
  std::vector<ByggesakTemplateSummary> out;
  for (const auto& t : records::list_byggesak_templates(templates::read_folder(templates_dir(shell))))
    out.push_back(records::summarize(t));
  return out;
}

ByggesakTemplate load_saved_template(const platform::Shell& shell, std::string_view id) {
  records::require_safe_id(id);
  auto text = templates::read_template(templates_dir(shell), id);
  if (!text) throw AppError::invalid("byggesak template not found: " + std::string(id));
  return json::read_text<ByggesakTemplate>(*text);
}

void delete_template(const platform::Shell& shell, std::string_view id) {
  const fs::path dir = templates_dir(shell);
  // Checked before the removal, because the id becomes part of the file name to delete.
  records::require_safe_id(id);
  templates::remove_template(dir, id);
}

// A blob file that is already there is kept only when it holds the content
// its name promises, so one torn by an interrupted earlier write is repaired.
void store_blob(const fs::path& blobs, const std::string& hash, std::string_view bytes) {
  const fs::path path = blobs / hash;
  // The present file is read and hashed in full, so storing the same content again costs a read
  // but no write.
  if (auto existing = read_file(path); existing && sha256_hex(*existing) == hash) return;
  write_file_atomic(path, bytes, FileAccess::Private);
}

void write_template(const platform::Shell& shell, const ByggesakTemplate& t) {
  const fs::path dir = templates_dir(shell);
  records::require_safe_id(t.id);
  templates::write_template(dir, t.id, records::serialize_pretty(t));
}

}  // namespace mosk::byggesak::case_templates
