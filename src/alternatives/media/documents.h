#pragma once
// Documents of an alternative: files kept once in the project's document
// store (`attachments`, keyed by the SHA-256 of the bytes, never changed or
// pruned) and linked to alternatives with a kind and a place. Runs on the
// caller's connection and lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/alternatives.h"

namespace mosk::alt_metadata {

// One stored file written at `now`, skipped (0) when the hash is stored.
int64_t insert_attachment(db::Connection& conn, std::string_view hash, std::string_view mime, std::string_view bytes,
                          const std::optional<std::string>& source_url, std::optional<int32_t> page_count,
                          int64_t byte_size, std::string_view now);

// One document link written at `now`, skipped (0) when the pair exists.
int64_t insert_alt_document(db::Connection& conn, std::string_view alt_id, std::string_view hash,
                            std::string_view kind, const std::optional<std::string>& label,
                            const std::optional<std::string>& source_url, int32_t position, std::string_view now);

// By position; never reads the files' bytes.
std::vector<records::AlternativeDocument> list_alt_documents(db::Connection& conn, std::string_view alt_id);

// The link goes; the stored file stays.
void detach_alt_document(db::Connection& conn, std::string_view alt_id, std::string_view hash);

// The stored file as a data URL, or none.
std::optional<records::AttachmentData> get_attachment(db::Connection& conn, std::string_view hash);

}  // namespace mosk::alt_metadata
