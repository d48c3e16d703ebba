/*
 * Checks the web assets embedded in the program and how a requested path is turned into one of
 * them. The embedded table is compared with the build folder on disk, both as plain bytes and as
 * compressed bytes. Lookup order and content types are tried on a small table made by hand, where
 * the right result is known. Both kinds of table go through the same provider and the same serve
 * call, and the last test feeds the decompressor streams that it must refuse.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "assets/table.h"

namespace mosk::assets {
namespace {

// Reads in binary mode so that no line ending is translated. A file that can't be opened gives an
// empty string, which shows up as a mismatch in the comparison.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Quality 9 and window 22 must stay the settings the embedded table was made with, because one
// test compares compressed bytes. The size variable goes in as the buffer's capacity and comes
// back as the length written, hence the resize.
std::string brotli(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(AssetTable, HoldsEveryFileOfTheWebBuildFolderDecompressingToItsBytes) {
  const std::filesystem::path dist = MOSK_WEB_DIST;
  std::set<std::string> on_disk;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dist))
    if (item.is_regular_file()) on_disk.insert("/" + std::filesystem::relative(item.path(), dist).generic_string());

  AssetProvider provider = AssetProvider::embedded();
  std::set<std::string> in_table;
  // An empty string sorts before every path, so the first comparison holds. The strict comparison
  // also rules out duplicates.
  std::string previous;
  for (const auto& e : provider.list()) {
    in_table.insert(std::string(e.path));
    EXPECT_LT(previous, e.path);  // table order is path order
    previous = e.path;
    auto bytes = provider.get(e.path);
    ASSERT_TRUE(bytes.has_value()) << e.path;
    // The leading slash is dropped because joining an absolute path would replace the folder
    // instead of extending it.
    EXPECT_EQ(*bytes, read_file(dist / std::string(e.path.substr(1)))) << e.path;
    EXPECT_EQ(e.compressed, brotli(*bytes)) << e.path << " is not quality 9, window 2^22";
  }
  // Comparing whole sets catches a file missing from the table as well as an entry whose file is
  // gone.
  EXPECT_EQ(in_table, on_disk);
  EXPECT_TRUE(in_table.count("/index.html"));
}

TEST(AssetTable, ScriptHashesCoverTheScriptFiles) {
  AssetProvider provider = AssetProvider::embedded();
  size_t scripts = 0;
  for (const auto& e : provider.list())
    if (e.path.ends_with(".js") || e.path.ends_with(".mjs")) ++scripts;
  auto hashes = provider.script_hashes("/index.html");
  EXPECT_EQ(hashes.size(), scripts);
  for (const auto& h : hashes) {
    EXPECT_EQ(h.rfind("'sha256-", 0), 0u) << h;
    EXPECT_EQ(h.back(), '\'');
    // Eight characters for the opening quote and sha256-, 44 for the base64 form of a 32-byte
    // digest, and one for the closing quote.
    EXPECT_EQ(h.size(), 8u + 44u + 1u);
  }
}

TEST(AssetServing, UnknownPathsAndTheRootGetTheEntryPage) {
  AssetProvider provider = AssetProvider::embedded();
  const std::string page = *provider.get("/index.html");
  // Paths without a file of their own still get the page with a normal result, and so do an empty
  // path and one with a query.
  for (const char* path : {"/", "/library", "/library/", "/fonts/window", "", "/index.html", "/?x=1"}) {
    ServedAsset s = serve(provider, path);
    ASSERT_TRUE(s.found) << path;
    EXPECT_EQ(s.content_type, "text/html") << path;
    EXPECT_EQ(s.bytes, page) << path;  // served exactly as stored
  }
}

TEST(AssetServing, EntryPageCarriesTheThemeScriptAndRootElement) {
  std::string page = *AssetProvider::embedded().get("/index.html");
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Mosk</title>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/brand/mosk-icon.svg\""), std::string::npos);
  EXPECT_NE(page.find("\"mosk-theme\""), std::string::npos);
  EXPECT_NE(page.find("\"mosk-accent\""), std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  // The page is served as stored, so a nonce in it would be the same on every load.
  EXPECT_EQ(page.find("nonce"), std::string::npos);
}

TEST(AssetServing, TriesHtmlThenIndexBeforeFallingBack) {
  std::vector<std::string> store;  // keeps the compressed bytes alive
  auto make = [&](const char* path, std::string content) {
    store.push_back(brotli(content));
    return StoredAsset{path, store.back(), content.size()};
  };
  // Must come before the first make call. Entries refer to bytes held in these strings, and a
  // growing vector would move them; six entries fit in the eight places.
  store.reserve(8);
  const StoredAsset entries[] = {
      make("/docs.html", "<p>docs</p>"),
      make("/guide/index.html", "<p>guide</p>"),
      make("/index.html", "<p>entry</p>"),
      make("/app.mjs", "export {}"),
      make("/font.bin", std::string("wOF2\0\1\0\0", 8)),
      make("/logo.png", std::string("\x89PNG\r\n\x1a\n", 8)),
  };
  AssetProvider provider(entries, {});
  struct Case {
    const char* request;
    const char* path;
    const char* type;
  };
  // "/docs" matches once .html is added, while "/guide" needs its index page. The .bin extension
  // names no font type, so font/woff2 has to come from the leading bytes.
  const Case cases[] = {
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/app.mjs", "/app.mjs", "text/javascript"},
      {"/font.bin", "/font.bin", "font/woff2"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/nothing", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    ServedAsset s = serve(provider, c.request);
    EXPECT_EQ(s.path, c.path) << c.request;
    EXPECT_EQ(s.content_type, c.type) << c.request;
  }
  EXPECT_FALSE(AssetProvider({}, {}).get("/index.html").has_value());
  // With no entry page to fall back on, the result is marked as not found.
  EXPECT_FALSE(serve(AssetProvider({}, {}), "/").found);
}

TEST(AssetServing, ContentTypesByExtensionWhenNoSignatureTells) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/a.html", "text/html"}, {"/a.js", "text/javascript"}, {"/a.mjs", "text/javascript"},
      {"/a.css", "text/css"},   {"/a.svg", "image/svg+xml"},  {"/a.txt", "text/plain"},
      {"/a.unknown", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, "plain text"), c.type) << c.path;
  // The length is passed because the data begins with a NUL, which would otherwise end the string
  // at once.
  EXPECT_EQ(content_type_for("/Inter.ttf", std::string("\0\1\0\0rest", 8)), "font/ttf");
}

TEST(Brotli, RefusesDamagedTruncatedAndOversizedStreams) {
  std::string data(5000, 'a');
  // Changing every seventh byte keeps the data from being one long run of the same letter.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
  std::string packed = brotli(data);
  EXPECT_EQ(brotli_decompress(packed, data.size()), data);
  EXPECT_FALSE(brotli_decompress(packed.substr(0, packed.size() / 2), data.size()).has_value());
  // A limit one byte too small refuses the stream instead of returning cut-off data, and a single
  // byte after the end of the stream is refused as well.
  EXPECT_FALSE(brotli_decompress(packed, data.size() - 1).has_value());
  EXPECT_FALSE(brotli_decompress(packed + "x", data.size()).has_value());
  EXPECT_FALSE(brotli_decompress("not brotli at all", 100).has_value());
}

}  // namespace
}  // namespace mosk::assets
