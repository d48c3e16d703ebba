#pragma once
// Correspondence: the letters and messages of a permit case, received ("in")
// or sent ("out"), dated, optionally about one slot of the case, with at most
// one attached file (a PDF or a picture) that attaching again replaces. The
// case and slot are fixed at creation. Entries are listed by their date, the
// newest first; they carry no position.
//
// Reads take the project connection; writes take the command's Write and log
// their own change row. A missing or deleted entry is AppError Invalid
// "byggesak correspondence entry not found: ID".
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permit_rollup.h"
#include "records/permits.h"

namespace mosk::byggesak::correspondence {

using records::Correspondence;
using records::LatestCorrespondence;

inline constexpr std::array<std::string_view, 2> ALLOWED_DIRECTION = {"in", "out"};
// The media types a file may have, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 4> kAllowedFileTypes = {"application/pdf", "image/png", "image/jpeg",
                                                                      "image/webp"};

// What create and update write, checked and trimmed by check_fields.
struct Fields {
  std::string direction;
  std::optional<std::string> counterpart;
  std::string correspondence_date;
  std::optional<std::string> note;
};
// The field rules, before any lock, first failure as AppError Invalid: the
// direction is exactly "in" or "out"; the date is exactly YYYY-MM-DD naming a
// real day (kept as sent); counterpart and note are trimmed, blank as none.
Fields check_fields(std::string direction, const std::optional<std::string>& counterpart,
                    std::string correspondence_date, const std::optional<std::string>& note);

// The live entries of a case, by date then creation time, newest first.
std::vector<Correspondence> list_for_case(db::Connection& conn, std::string_view case_id);
// The live entry `id`; db::NoRowsError when there is none.
Correspondence get_entry(db::Connection& conn, std::string_view id);

// A new entry of the live case, about the live slot of that case when one is
// given; returns its id. AppError Invalid "byggesak case not found: ID",
// "byggesak slot not found: ID", "slot belongs to a different byggesak case".
std::string create(dispatch::Write& w, const std::string& case_id, const std::optional<std::string>& slot_id,
                   const Fields& fields);
// Replaces all four fields, even with the same values.
void update(dispatch::Write& w, const std::string& id, const Fields& fields);
// Soft deletion; the file's bytes stay in the image store.
void remove(dispatch::Write& w, const std::string& id);
// Gives the entry the file of the data URL, replacing any it had. The entry
// is looked up first; then, AppError Invalid: "Only PDF or image files can be
// attached here." (no "data:" or no ";base64,"), "Unsupported file type: T
// (allowed: ...)" (the media type compared exactly), "Invalid base64: ...",
// "File is too large (N MB). Limit is 50 MB.".
void attach_file(dispatch::Write& w, const std::string& id, const std::string& file_name, std::string_view data_url);
// Takes the entry's file away; an entry without one is left untouched.
void detach_file(dispatch::Write& w, const std::string& id);

// What opening the entry's file needs: its hash (none: no file), stored
// name and media type. db::NoRowsError when `id` names no live entry.
struct FileRef {
  std::optional<std::string> blob_hash;
  std::optional<std::string> file_name;
  std::optional<std::string> file_mime;
};
FileRef file_ref(db::Connection& conn, std::string_view id);
// The extension of a copy of a file of this media type (none counts as a
// PDF): "pdf", "png", "jpg", "webp", else "bin".
std::string_view extension_for(const std::optional<std::string>& mime);

// The newest live entry of a live case in the whole project (by date, then
// creation time), for the recent-projects facts and the project home; none
// when there is none. Runs on the caller's connection under the caller's
// lock and writes nothing; database errors go up as they are.
std::optional<LatestCorrespondence> latest_entry(db::Connection& conn);

}  // namespace mosk::byggesak::correspondence
