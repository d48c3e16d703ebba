#include "byggesak/export_bundle.h"

#include <string>
#include <system_error>

#include "platform/dialog_pick.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/plain_name.h"

namespace mosk::byggesak::export_bundle {

bool is_plain_file_name(std::string_view name) {
  // Stricter than a plain name: the bundle's names also travel to other
  // systems, where ":" separates drives and streams.
  return is_plain_name(name) && name.find("..") == std::string_view::npos && name.find(':') == std::string_view::npos;
}

records::ExportBundleOutcome export_files(platform::Shell& shell, const std::vector<records::ExportFile>& files) {
  std::optional<platform::DialogPick> pick;
  try {
    pick = shell.pick_folder();
  } catch (const std::exception& e) {
    throw ExportError(std::string("folder picker task failed: ") + e.what());
  }
  if (!pick) return {true, std::nullopt, std::nullopt};
  auto folder = platform::dialog_pick_path(*pick);
  if (!folder) throw ExportError("cannot convert dialog URL to a filesystem path");

  for (const auto& file : files) {
    if (!is_plain_file_name(file.file_name)) throw ExportError("invalid export file name: " + file.file_name);
    auto bytes = base64_decode(file.data_base64);
    if (!bytes) throw ExportError("failed to decode " + file.file_name + ": " + base64_fault(file.data_base64));
    const std::filesystem::path target = *folder / file.file_name;
    try {
      // Through a new file renamed over the name: a link or a FIFO that
      // stands there is replaced, never written through or waited on.
      write_file_atomic(target, *bytes);
    } catch (const std::system_error& e) {
      throw ExportError("failed to write " + path_text(target) + ": " + e.code().message());
    }
  }
  return {false, path_text(*folder), static_cast<uint32_t>(files.size())};
}

}  // namespace mosk::byggesak::export_bundle
