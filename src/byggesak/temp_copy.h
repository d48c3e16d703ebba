#pragma once
// Copies of stored files written to the temporary folder for the desktop's
// viewer: the opener admits only files directly in that folder whose names
// begin with "mosk_byggesak_". The folder may be shared with other users, so
// a copy is written beside its target and renamed over it: a file or link
// already there under that name is replaced, never written through, and the
// copy is readable by this user alone. The program never removes a copy: the
// viewer it was handed to may still have it open.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/time.h"

namespace mosk::byggesak::temp_copy {

inline constexpr std::string_view kPrefix = "mosk_byggesak_";

// A file name from a stored or given name: every character that is not
// alphabetic or numeric (Unicode), a space, "-", "." or "_" becomes one "_";
// then "." + `extension` is appended unless the name already ends with it
// (ASCII letters compared without case). "Plan: 1/2.PDF" -> "Plan_ 1_2.PDF",
// "report" -> "report.pdf", "" -> ".pdf".
std::string safe_name(std::string_view name, std::string_view extension);

// The name of a copy of stored content: `prefix` (beginning with kPrefix),
// the first 12 characters of the content hash, "_" and safe_name(name,
// extension). The hash comes from the project file, so its characters pass
// the same rule as the name's.
std::string copy_name(std::string_view prefix, std::string_view hash, std::string_view name,
                      std::string_view extension);

// Writes `bytes` as `dir` / `file_name` (a name from safe_name behind one of
// the prefixes) and returns the path as text, bytes that are not UTF-8 as
// U+FFFD. A failure is AppError Invalid "could not write temp file: " and the
// system's text.
std::string write(const std::filesystem::path& dir, const std::string& file_name, std::string_view bytes);

}  // namespace mosk::byggesak::temp_copy
