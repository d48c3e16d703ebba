#pragma once
// Whole-file reads and writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mosk {

// The file's bytes, or nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces a file's whole content so that a reader sees the old bytes or the
// new ones, never a torn mix: the bytes go to a temporary file beside the
// target, are flushed to disk, and the temporary file is renamed over it.

// Throws std::system_error with the system's error on failure; the target is
// then unchanged and no temporary file is left behind.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace mosk
