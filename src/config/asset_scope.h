#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::config {
// The asset protocol's scope: which local files a page may load by path.
// Patterns start with "$RESOURCE" or "$APPDATA" (the folders below) or with
// "**"; "**" stands for any number of folder levels, "*" for any part of one
// name. A path is judged in canonical form (symbolic links resolved), and a
// path that is relative or has a ".." component is refused outright.
struct AssetRoots {
  std::filesystem::path resource_dir;
  std::filesystem::path app_data_dir;
};

bool asset_path_allowed(const std::vector<std::string>& patterns, std::string_view path, const AssetRoots& roots);
}  // namespace mosk::config
