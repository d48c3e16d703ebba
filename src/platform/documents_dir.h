#pragma once
// The user's Documents folder on a freedesktop system.
#include <filesystem>
#include <optional>
#include <string>

namespace mosk::platform {

// The folder set by override_documents_dir(), if any; else what
// `xdg-user-dir DOCUMENTS` prints (run directly, no shell; output trimmed)
// when it succeeds with an absolute path; else $HOME/Documents. Throws
// std::runtime_error with the reason when none gives a folder ($HOME unset or
// not absolute). The folder itself is not checked.
std::filesystem::path user_documents_dir();

// Points user_documents_dir() at `dir` for the whole process (none: back to
// the user's). Tests use it so they never write into a real home.
void override_documents_dir(std::optional<std::filesystem::path> dir);

// The trimmed text when it is an absolute path; none otherwise. Split out so
// the acceptance rule can be tested without running the tool.
std::optional<std::filesystem::path> accepted_documents_dir(const std::string& tool_output);

}  // namespace mosk::platform
