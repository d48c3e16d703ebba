#pragma once
// Whole-file reads and writes that report the system's error. Failures throw
// std::system_error whose code() carries the errno; code().message() is the
// system's error text ("No such file or directory").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mosk {

std::string read_file_bytes(const std::filesystem::path& path);
// As read_file_bytes, but a file that does not exist gives none.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);
enum class FileSync {
  None,
  Durable,  // on disk before returning (fsync), as a file about to replace another must be
};
// Creates or truncates the file and writes every byte.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes, FileSync sync = FileSync::None);

}  // namespace mosk
