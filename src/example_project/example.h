#pragma once
// The example project: installed example files in the resource folder (one
// per interface language) and the copies the program makes of them in the
// user's Documents folder. A copy is the installed file byte for byte except
// for its own meta "file_id"; it keeps the marker keys, so it is an example
// itself. The program never writes the marker keys; they come with the
// installed files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::example_project {

inline constexpr std::string_view kCopyStem = "Davad Oviraro";
inline constexpr std::string_view kFolderName = "example";
inline constexpr std::string_view kLanguages[] = {"en", "nb", "pt-BR"};

// "pt-BR", "en" and "nb" (exactly) as given; anything else is "en".
std::string_view map_language(std::string_view lang);
// "villa-solberg.<lang>.mosk" of the mapped language.
std::string installed_file_name(std::string_view lang);
// <resource_dir>/example/<installed_file_name(lang)> when that is an existing
// regular file; none otherwise, and for an empty resource folder.
std::optional<std::filesystem::path> installed_example_path(const std::filesystem::path& resource_dir,
                                                            std::string_view lang);

// meta `key` by a single-row select; no row, NULL and any error are none.
std::optional<std::string> meta_value(db::Connection& conn, std::string_view key);
// The first project row's language; none, NULL or an error is "en".
std::string content_language(db::Connection& conn);
// meta "example_version" as a signed 64-bit integer (optional sign); absent
// or unparsable is 1.
int64_t example_version(db::Connection& conn);
// A signed 64-bit decimal integer with an optional leading "+" or "-",
// nothing else.
std::optional<int64_t> parse_i64(std::string_view text);

// Opens a file only to read it, leaving nothing beside it. A read-only
// opening of a WAL-mode file (every file the program has opened is one)
// leaves "-wal" and "-shm" files behind, and a copy with those is never
// refreshed in place: with neither there the file is opened as unchanging
// (no locks, no companion files made); with one there it is opened read-only
// as usual, so what the WAL holds is read. Throws db::SqliteError.
db::Connection open_to_peek(const std::filesystem::path& path);

// Opens a copy read-write on its plain path, with no further settings (the
// journal mode stays as the file has it). Throws db::SqliteError.
db::Connection open_copy(const std::filesystem::path& path);

// Copies `source` into `folder` (made with its parents) under the first free
// name "Davad Oviraro.mosk", "Davad Oviraro 2.mosk", ... (a folder of that
// name counts as taken) and gives the copy a fresh meta "file_id". The copy
// is made and given its id under a staged name beside the target and then
// renamed, so the name never holds a torn copy or one sharing the installed
// file's id. Returns the copy's path. Throws std::filesystem::filesystem_error
// (Io) for the folder and the copy, std::system_error for the rename,
// db::SqliteError for the file_id; nothing is then left under the name.
std::filesystem::path create_copy(const std::filesystem::path& source, const std::filesystem::path& folder);

// Replaces `copy` by `source` through "<copy stem>.mosk-example-new" and a
// rename, setting the new file's meta "file_id" to `file_id` when given.
// Throws std::filesystem::filesystem_error / db::SqliteError; a failed rename
// removes the temporary file.
void replace_copy(const std::filesystem::path& source, const std::filesystem::path& copy,
                  const std::optional<std::string>& file_id);

}  // namespace mosk::example_project
