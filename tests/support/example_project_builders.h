#pragma once
// Example project files for tests: the seeded template with the example
// marker keys, every timestamp in it set to one moment, so the untouched
// test has a fixed threshold to work against.
#include <cstdint>
#include <optional>
#include <string>

namespace mosk::testing {

struct ExampleFileSpec {
  static constexpr const char* kStamp = "2025-06-01T00:00:00+00:00";
  int64_t version = 1;
  std::string language = "en";
  // example_built_at; none leaves the key out (the created_at rule applies).
  std::optional<std::string> built_at = std::string(kStamp);
  bool with_rows = true;  // example_rows = the file's row total

  ExampleFileSpec& of_version(int64_t v) { return version = v, *this; }
  ExampleFileSpec& in(std::string lang) { return language = std::move(lang), *this; }
  ExampleFileSpec& without_built_at() { return built_at.reset(), *this; }
  ExampleFileSpec& without_rows() { return with_rows = false, *this; }
};
// An example file of `version`.
inline ExampleFileSpec example_of_version(int64_t version) { return ExampleFileSpec().of_version(version); }

// Writes an example project file at `path` (journal mode DELETE).
void write_example_file(const std::string& path, const ExampleFileSpec& spec = {});

// meta `key` of a project file, read on a plain connection; none when absent.
std::optional<std::string> file_meta(const std::string& path, const std::string& key);
// Runs SQL on a project file with a plain connection.
void file_sql(const std::string& path, const std::string& sql);

}  // namespace mosk::testing
