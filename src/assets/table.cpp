/*
 * Answers page requests from a table of Brotli-compressed files. A request path is turned into a
 * short list of candidate entries, the first that decompresses to its recorded size is served, and
 * its content type is read from the bytes before the name is consulted. The provider holds only
 * views, so the table and the hashes must outlive it.
 */
#include "assets/table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace mosk::assets {
namespace {

// Lets unique_ptr free the decoder on every way out of the decompression loop.
struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string_view> type_by_signature(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "wOF2")) return "font/woff2";
  if (starts_with(b, "wOFF")) return "font/woff";
  // The sv suffix keeps the zero bytes. As a plain C string this prefix would end at its first
  // zero, be empty and match any content.
  if (starts_with(b, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (starts_with(b, "OTTO")) return "font/otf";
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return "image/gif";
  // RIFF is a container shared by other formats, so the form name at offset 8 has to agree; the
  // size test keeps substr within range.
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (starts_with(b, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  return std::nullopt;
}

std::optional<std::string_view> type_by_extension(std::string_view path) {
  std::string p = lower(path);
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},       {".htm", "text/html"},      {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},       {".svg", "image/svg+xml"},
      {".txt", "text/plain"},       {".json", "application/json"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},       {".ttf", "font/ttf"},       {".otf", "font/otf"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},    {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
  };
  // Suffixes are compared with their dot, so ".woff" does not match "a.woff2" and the order of the
  // list does not matter.
  for (const auto& k : kinds)
    if (ends_with(p, k.ext)) return k.type;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  // The decoder advances avail_in and next_in itself, so they are set once, outside the loop; only
  // the output buffer is renewed each round.
  size_t avail_in = compressed.size();
  auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  uint8_t buffer[16384];
  while (true) {
    size_t avail_out = sizeof buffer;
    uint8_t* next_out = buffer;
    auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    size_t produced = sizeof buffer - avail_out;
    // Tested before appending, so the result never grows past the limit. With a limit of 20000, a
    // full first round of 16384 bytes passes and a second one of 4000 is refused.
    if (out.size() + produced > limit) return std::nullopt;
    out.append(reinterpret_cast<const char*>(buffer), produced);
    // Bytes left over after the end of the stream count as damage, too.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or input ended before the stream did
  }
}

const StoredAsset* AssetProvider::find(std::string_view path) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const StoredAsset& e) { return e.path == path; });
  return it == entries_.end() ? nullptr : &*it;
}

std::optional<std::string> AssetProvider::get(std::string_view path) const {
  const StoredAsset* e = find(path);
  if (!e) return std::nullopt;
  // The recorded size is the limit here and must then be met exactly, so a stream that comes out
  // shorter is refused as well.
  auto bytes = brotli_decompress(e->compressed, e->size);
  if (!bytes || bytes->size() != e->size) return std::nullopt;
  return bytes;
}

std::vector<std::string> AssetProvider::script_hashes(std::string_view) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

ServedAsset serve(const AssetProvider& provider, std::string_view request_path) {
  // Query and fragment are dropped; with neither present, find_first_of gives npos and substr
  // keeps the whole path.
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // For "/docs/?x=1" the candidates are "/docs/", "/docs.html", "/docs/index.html" and
  // "/index.html". For "/" the trimmed path is replaced by nothing, which avoids "//index.html".
  const std::string candidates[] = {path, trimmed + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html",
                                    "/index.html"};
  ServedAsset out;
  for (const auto& candidate : candidates) {
    // An entry that fails to decompress is passed over like a missing one, and the next candidate
    // is tried.
    if (auto bytes = provider.get(candidate)) {
      out.found = true;
      out.path = candidate;
      // Must come before the move below, since it reads the bytes.
      out.content_type = content_type_for(candidate, *bytes);
      out.bytes = std::move(*bytes);
      return out;
    }
  }
  return out;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  // The signature wins over the name: PNG data stored under a ".jpg" path is served as
  // "image/png".
  if (auto t = type_by_signature(bytes)) return std::string(*t);
  if (auto t = type_by_extension(path)) return std::string(*t);
  return "application/octet-stream";
}

}  // namespace mosk::assets
