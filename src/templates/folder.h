#pragma once
// The folders of the user's templates in the application configuration
// folder ("document_templates", "templates", "byggesak_templates"): one file
// "<id>.json" per template. Every routine makes the folder (and its parents)
// when it is missing; a folder that cannot be made or listed, and a file that
// cannot be read, written or removed, throw std::system_error (Io). Callers
// pass only ids that passed records::require_safe_id, so an id never leaves
// its folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "records/template_store.h"

namespace mosk::templates {

// `name` inside the configuration folder, made when missing.
std::filesystem::path folder(const platform::Shell& shell, std::string_view name);
// `name` inside `parent`, made when missing (the blob folder of permit-case
// templates).
std::filesystem::path subfolder(const std::filesystem::path& parent, std::string_view name);

// The folder's entries in the order the system lists them; the text of each
// regular file whose extension is exactly ".json" (none when it cannot be
// read), no text for anything else.
std::vector<records::FolderFile> read_folder(const std::filesystem::path& dir);

// "<dir>/<id>.json".
std::filesystem::path file_of(const std::filesystem::path& dir, std::string_view id);

// The text of the id's file; none when nothing is at its path.
std::optional<std::string> read_template(const std::filesystem::path& dir, std::string_view id);
// Replaces the id's file whole; a reader sees the old file or the new one.
void write_template(const std::filesystem::path& dir, std::string_view id, std::string_view text);
// Removes the id's file; nothing at its path is no error.
void remove_template(const std::filesystem::path& dir, std::string_view id);

}  // namespace mosk::templates
