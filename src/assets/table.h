#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::assets {
// The web interface's build output carried inside the program: one entry per
// file of the web build folder, keyed by "/"-rooted path, Brotli-compressed.

struct StoredAsset {
  std::string_view path;        // "/index.html"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // decompressed size
};

// The table generated at build time, sorted by path, and the SHA-256 hashes
// ("'sha256-…'") of its script files.
std::span<const StoredAsset> embedded_assets();
std::span<const std::string_view> embedded_script_hashes();

// Decompresses one Brotli stream; nullopt when the stream is damaged,
// truncated, or would exceed `limit` bytes.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t limit);

// Read-only view over an asset table; safe to share between threads.
class AssetProvider {
 public:
  AssetProvider(std::span<const StoredAsset> entries, std::span<const std::string_view> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}
  static AssetProvider embedded() { return {embedded_assets(), embedded_script_hashes()}; }

  // The entry's bytes, decompressed anew on every call; nullopt when the path
  // is not in the table.
  std::optional<std::string> get(std::string_view path) const;
  // Every entry with its stored bytes, in table order.
  std::span<const StoredAsset> list() const { return entries_; }
  // The hashes a content-security policy for `page` would have to allow: the
  // script hashes; there are no page-specific ones.
  std::vector<std::string> script_hashes(std::string_view page) const;

 private:
  const StoredAsset* find(std::string_view path) const;

  std::span<const StoredAsset> entries_;
  std::span<const std::string_view> script_hashes_;
};

// A page request answered from the table: the path itself, then with ".html",
// then with "/index.html", and failing those the entry page "/index.html".
// `found` is false only when even the entry page is missing.
struct ServedAsset {
  bool found = false;
  std::string path;  // the entry that answered
  std::string bytes;
  std::string content_type;
};
ServedAsset serve(const AssetProvider& provider, std::string_view request_path);

// Fonts and images by their signature, everything else by the extension;
// "application/octet-stream" when neither tells.
std::string content_type_for(std::string_view path, std::string_view bytes);
}  // namespace mosk::assets
