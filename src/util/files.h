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

// For callers that pass the system's error on: these throw std::system_error
// whose code() carries the errno, code().message() being the system's text
// ("No such file or directory").
std::string read_file_bytes(const std::filesystem::path& path);
// As read_file_bytes, but a file that does not exist gives none.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);
enum class FileSync {
  None,
  Durable,  // on disk before returning (fsync), as a file about to replace another must be
};
// Creates or truncates the file and writes every byte.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes, FileSync sync = FileSync::None);

// Replaces a file's whole content so that a reader sees the old bytes or the
// new ones, never a torn mix: the bytes go to a temporary file beside the
// target, are flushed to disk, and the temporary file is renamed over it.

// Throws std::system_error with the system's error on failure; the target is
// then unchanged and no temporary file is left behind.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace mosk
