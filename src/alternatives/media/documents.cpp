/*
 * Keeps document bytes and their links in two tables: `attachments` holds each file once by hash,
 * `alternative_documents` holds one link per alternative and hash. Both inserts skip a repeat
 * instead of updating it, so the first write wins. Listing joins the two tables, which is why a
 * file has to be inserted before its link can show up.
 */
#include "alternatives/media/documents.h"

#include <limits>

#include "dispatch/data_url.h"

namespace mosk::alt_metadata {

namespace {

// Fails the read rather than cutting the value: 2147483648 would otherwise come out as
// -2147483648. The index in the message counts from 0.
int32_t int32_column(const db::Statement& st, int i) {
  const int64_t v = st.get_int(i);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw db::SqliteError(SQLITE_MISMATCH, SQLITE_MISMATCH, "integer out of range for i32 at index " + std::to_string(i));
  return static_cast<int32_t>(v);
}

// Null is tested first, so an unknown page count stays none instead of being read as a number.
std::optional<int32_t> opt_int32_column(const db::Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return int32_column(st, i);
}

}  // namespace

// A repeated hash leaves the stored mime, source address and time as they were. `byte_size` is
// written as given and not compared with `bytes`, so the caller must pass the real length.
int64_t insert_attachment(db::Connection& conn, std::string_view hash, std::string_view mime, std::string_view bytes,
                          const std::optional<std::string>& source_url, std::optional<int32_t> page_count,
                          int64_t byte_size, std::string_view now) {
  auto st = conn.prepare(
      "INSERT INTO attachments (hash, mime, bytes, source_url, page_count, byte_size, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (hash) DO NOTHING");
  st.bind(1, hash).bind(2, mime).bind_blob(3, bytes).bind(4, source_url);
  if (page_count) st.bind(5, static_cast<int64_t>(*page_count));
  else st.bind(5, std::nullopt);
  st.bind(6, byte_size).bind(7, now);
  return st.run();
}

// An existing link keeps its kind, label and position; to change them, detach it and insert again.
// Only a repeated pair is skipped: other constraint failures surface as an error, which store_pdf
// catches.
int64_t insert_alt_document(db::Connection& conn, std::string_view alt_id, std::string_view hash,
                            std::string_view kind, const std::optional<std::string>& label,
                            const std::optional<std::string>& source_url, int32_t position, std::string_view now) {
  return conn.execute(
      "INSERT INTO alternative_documents (alt_id, hash, kind, label, source_url, position, downloaded_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (alt_id, hash) DO NOTHING",
      alt_id, hash, kind, label, source_url, static_cast<int64_t>(position), now);
}

// Columns 0 to 6 come from the link and 7 to 9 from the file, matching the record's field order.
// Links with equal positions come in no fixed order.
std::vector<records::AlternativeDocument> list_alt_documents(db::Connection& conn, std::string_view alt_id) {
  return db::query_rows(
      conn,
      "SELECT d.alt_id, d.hash, d.kind, d.label, d.source_url, d.position, d.downloaded_at, a.mime, a.byte_size, "
      "a.page_count FROM alternative_documents d JOIN attachments a ON a.hash = d.hash "
      "WHERE d.alt_id = ?1 ORDER BY d.position ASC",
      [](const db::Statement& st) {
        return records::AlternativeDocument{st.get_text(0),     st.get_text(1),  st.get_text(2),
                                            st.get_opt_text(3), st.get_opt_text(4), int32_column(st, 5),
                                            st.get_text(6),     st.get_text(7),  st.get_int(8),
                                            opt_int32_column(st, 9)};
      },
      alt_id);
}

void detach_alt_document(db::Connection& conn, std::string_view alt_id, std::string_view hash) {
  conn.execute("DELETE FROM alternative_documents WHERE alt_id = ?1 AND hash = ?2", alt_id, hash);
}

std::optional<records::AttachmentData> get_attachment(db::Connection& conn, std::string_view hash) {
  auto st = conn.prepare("SELECT hash, mime, bytes, byte_size, page_count FROM attachments WHERE hash = ?1");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  const auto blob = st.get_blob(2);
  // This view does not own the bytes, so the data URL is built from it before the statement is
  // reset.
  const std::string_view bytes(reinterpret_cast<const char*>(blob.data()), blob.size());
  records::AttachmentData out{st.get_text(0), st.get_text(1), st.get_int(3), opt_int32_column(st, 4),
                              dispatch::data_url::make(st.get_text(1), bytes)};
  st.reset();
  return out;
}

}  // namespace mosk::alt_metadata
