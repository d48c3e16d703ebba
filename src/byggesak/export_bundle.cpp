#include "byggesak/export_bundle.h"

#include <string>
#include <system_error>

#include "util/ascii.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/plain_name.h"

namespace mosk::byggesak::export_bundle {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file:" URL, or none.
std::optional<std::filesystem::path> local_path_of(std::string_view url) {
  if (!ascii_iequal(url.substr(0, 5), "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !ascii_iequal(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/') || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return std::filesystem::path(path);
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  // Stricter than a plain name: the bundle's names also travel to other
  // systems, where ":" separates drives and streams.
  return is_plain_name(name) && name.find("..") == std::string_view::npos && name.find(':') == std::string_view::npos;
}

std::optional<std::filesystem::path> folder_of(const platform::DialogPick& pick) {
  if (const auto* path = std::get_if<std::filesystem::path>(&pick)) return *path;
  return local_path_of(std::get<platform::DialogUrl>(pick).url);
}

records::ExportBundleOutcome export_files(platform::Shell& shell, const std::vector<records::ExportFile>& files) {
  std::optional<platform::DialogPick> pick;
  try {
    pick = shell.pick_folder();
  } catch (const std::exception& e) {
    throw ExportError(std::string("folder picker task failed: ") + e.what());
  }
  if (!pick) return {true, std::nullopt, std::nullopt};
  auto folder = folder_of(*pick);
  if (!folder) throw ExportError("cannot convert dialog URL to a filesystem path");

  for (const auto& file : files) {
    if (!is_plain_file_name(file.file_name)) throw ExportError("invalid export file name: " + file.file_name);
    auto bytes = base64_decode(file.data_base64);
    if (!bytes) throw ExportError("failed to decode " + file.file_name + ": " + base64_fault(file.data_base64));
    const std::filesystem::path target = *folder / file.file_name;
    try {
      write_file_bytes(target, *bytes);
    } catch (const std::system_error& e) {
      throw ExportError("failed to write " + path_text(target) + ": " + e.code().message());
    }
  }
  return {false, path_text(*folder), static_cast<uint32_t>(files.size())};
}

}  // namespace mosk::byggesak::export_bundle
