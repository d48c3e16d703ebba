/*
 * Keeps one JSON text of form values per attachment, caches a form type on the image row of a
 * content hash, and writes a decoded PDF into a given folder. The three jobs are independent:
 * saving values touches neither the image row nor a file.
 */
#include "byggesak/form_values.h"

#include "byggesak/temp_copy.h"
#include "dispatch/data_url.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::byggesak::form_values {

std::optional<FormValues> get(db::Connection& conn, std::string_view attachment_id) {
  auto rows = db::query_rows(
      conn, "SELECT attachment_id, values_json, updated_at FROM byggesak_form_values WHERE attachment_id = ?1",
      [](const db::Statement& st) {
        return FormValues{st.get_text(0), st.get_text(1), st.get_text(2)};
      },
      attachment_id);
  // attachment_id is the conflict target of the upsert in save, so at most one row comes back.
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

FormValues save(dispatch::Write& w, const std::string& attachment_id, const std::string& values_json) {
  // The constant only shows whether a row matches. A deleted attachment is refused like a missing
  // one, before anything is written or logged.
  if (!w.conn.query_opt_text("SELECT 'live' FROM byggesak_slot_attachments WHERE id = ?1 AND deleted_at IS NULL",
                             attachment_id))
    throw AppError::invalid("byggesak attachment not found: " + attachment_id);
  w.conn.execute(
      "INSERT INTO byggesak_form_values (attachment_id, values_json, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(attachment_id) DO UPDATE SET values_json = excluded.values_json, updated_at = excluded.updated_at",
      attachment_id, values_json, w.now());
  w.log("byggesak_form_values", attachment_id, "upsert");
  // Built from the arguments, not read back; it equals the stored row because w.now() is the
  // command's one time.
  return FormValues{attachment_id, values_json, w.now()};
}

std::optional<std::string> form_type(db::Connection& conn, std::string_view hash) {
  return conn.query_opt_text("SELECT pdf_form_type FROM images WHERE hash = ?1", hash);
}

void set_form_type(db::Connection& conn, std::string_view hash, std::string_view type) {
  conn.execute("UPDATE images SET pdf_form_type = ?1 WHERE hash = ?2", type, hash);
}

std::string write_filled_copy(const std::filesystem::path& dir, std::string_view data_url,
                              std::string_view file_name) {
  // Decoded first, so that bad input throws before a file is made.
  const std::string bytes = dispatch::data_url::read(data_url, dispatch::data_url::kFilledPdf).bytes;
  std::string name(temp_copy::kPrefix);
  name += "filled_";
  name += new_uuid();
  name += '_';
  name += temp_copy::safe_name(file_name, "pdf");
  return temp_copy::write(dir, name, bytes);
}

}  // namespace mosk::byggesak::form_values

MOSK_JSON_RECORD_INSTANCE(mosk::byggesak::form_values::FormValues)
