#pragma once
// The clip-metadata group of an alternative (thirty columns captured from a
// supplier's page, read and replaced as one record) and its technical
// data text (spec_json). Values are stored exactly as sent. Runs on the
// caller's connection.
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "records/clips.h"

namespace mosk::alt_metadata {

// Reads the thirty columns, in the record's order, from the current row.
records::ClipMetadata clip_metadata_from_row(const db::Statement& st);

// The live alternative's group, or none.
std::optional<records::ClipMetadata> get_clip_metadata(db::Connection& conn, std::string_view alt_id);
// Replaces the live alternative's group; an unknown or deleted id changes nothing.
void set_clip_metadata(db::Connection& conn, std::string_view alt_id, const records::ClipMetadata& m,
                       std::string_view now);

// AppError Invalid "spec_json is not valid JSON: ..." unless the text is one
// JSON value with only white space around it.
void check_spec_json(std::string_view text);
// Stores the text as sent on the live alternative; an unknown or deleted id changes nothing.
void set_spec_json(db::Connection& conn, std::string_view alt_id, std::string_view text, std::string_view now);

}  // namespace mosk::alt_metadata
