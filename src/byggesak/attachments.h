#pragma once
// Slot attachments: the files attached to a checklist slot, every revision
// kept. A slot points at its one current attachment (current_attachment_id);
// attaching supersedes it, detaching clears the pointer, and rows only end by
// the slot's or case's soft deletion. A slot has one row per content: the
// same bytes attached again bring their old row back, with its id and
// ordinal. The bytes live once in the image store, keyed by their SHA-256.
// Overlays, page scales and form values hang on an attachment's id.
//
// Every routine runs on the caller's connection, inside its transaction for
// the writes, and writes no change-log row: the command does.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/replies.h"

namespace mosk::byggesak::attachments {

using records::ByggesakSlotAttachment;

// Makes content the slot's current attachment and returns its id (for
// attaching a file and for building slots from a permit-case template):
// the slot must be live (AppError Invalid "byggesak slot not found: ID"); the
// bytes are stored with INSERT OR IGNORE (a hash already stored keeps its row
// and MIME type); the slot's current row is superseded; the slot's row with
// the same hash (live or not, the highest ordinal) comes back current and
// undeleted with the new name, else a row is added with the next ordinal of
// the slot (all rows counted, so ordinals never repeat). `hash` must be
// sha256_hex(bytes).
std::string attach_blob(db::Connection& conn, const std::string& slot_id, const std::string& file_name,
                        const std::string& mime, const std::string& hash, std::string_view bytes,
                        const std::string& now);

// Reads the data URL (any media type; stored as "application/pdf"), then
// attach_blob. Refusals before the slot is looked up, AppError Invalid: "Only
// PDF files can be attached here." (no "data:" or no ";base64,"), "Invalid
// base64: ...", "File is too large (N MB). Limit is 50 MB.".
std::string attach_data_url(db::Connection& conn, const std::string& slot_id, const std::string& file_name,
                            std::string_view data_url, const std::string& now);

// Leaves the slot without a current attachment; returns the id of the one
// that was current (still live, no longer current), or none when there was
// none and nothing was written. AppError Invalid "byggesak slot not found:
// ID" for a missing or deleted slot.
std::optional<std::string> detach(db::Connection& conn, const std::string& slot_id, const std::string& now);

// The live attachment `id`; db::NoRowsError when there is none.
ByggesakSlotAttachment get_attachment(db::Connection& conn, std::string_view id);

// The current attachments of the case's live slots, oldest first. A missing
// or deleted case has none.
std::vector<ByggesakSlotAttachment> list_current_for_case(db::Connection& conn, std::string_view case_id);

// What opening an attachment needs: its content hash (none: no file) and
// stored name. db::NoRowsError when `id` names no live attachment.
struct FileRef {
  std::optional<std::string> blob_hash;
  std::optional<std::string> file_name;
};
FileRef file_ref(db::Connection& conn, std::string_view id);

// The stored bytes under `hash` in the image store, whatever kind of row
// holds them; db::NoRowsError when none does. The open-path copies read
// through it, and so does anything that carries an attachment's content out
// of the project (a saved permit-case template's blobs).
std::vector<uint8_t> blob_bytes(db::Connection& conn, std::string_view hash);

}  // namespace mosk::byggesak::attachments
