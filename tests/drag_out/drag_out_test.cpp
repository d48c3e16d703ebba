/*
 * Runs the drag-out commands through the application fixture: a prepare call turns image bytes and
 * a payload text into a folder with a thumbnail, a preview and a sidecar, and a cleanup call takes
 * a path and removes the folder holding it. The fixture puts a fallback icon into the resource
 * folder before a test starts, and its prepare helper hands back the two paths whose files the
 * tests read from disk. The tests on path handling plant links, foreign folders and odd spellings
 * around the drag-out folder and check what survives. The two tests at the end need no fixture and
 * call the path functions directly.
 */
#include "drag_out/drag_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/app_fixture.h"
#include "images/codec.h"
#include "images/image_fixtures.h"
#include "images/resample.h"
#include "util/files.h"

namespace mosk::app {
namespace {

namespace fs = std::filesystem;
using images::testing::pattern_rgba;

// The encoder gets a bare pointer, so `rgba` must hold w * h * 4 bytes. The result becomes a
// string because that is what file contents are compared with.
std::string png_of(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  auto png = images::encode_png_rgba(rgba.data(), w, h);
  return std::string(png.begin(), png.end());
}

// Reading through unsigned char turns byte 0xff into 255; a signed char would give -1, which the
// command refuses. An empty text gives an empty array, which the command treats differently from
// null.
Json byte_array(std::string_view bytes) {
  Json a = Json::array();
  for (unsigned char b : bytes) a.push_back(b);
  return a;
}

// The span borrows the string's bytes, so a temporary argument will do: it lives until the call
// has returned.
images::Image decode(const std::string& bytes) {
  return images::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

class DragOutTest : public testing::AppFixture {
 protected:
  DragOutTest() {
    // At 16 by 16 the icon is smaller than a preview, so a decoded width of 64 shows that the
    // preview was made from it by scaling and is not a plain copy.
    icon_ = png_of(pattern_rgba(16, 16, true), 16, 16);
    write_file_bytes(resource_dir_ / drag_out::kFallbackIconName, icon_);
  }

  // Worked out anew at each call, so it follows a change of the shell's runtime folder in the
  // middle of a test.
  fs::path root() const { return drag_out::folder(shell_.runtime_dir(), temp_dir_); }

  // Prepares through the command; returns thumb and preview paths.
  std::pair<fs::path, fs::path> prepare(Json image_bytes, std::string payload = R"({"kind":"clip","payload":{}})") {
    Json args = {{"payloadJson", payload}};
    // A discarded value stands for leaving the key out altogether, while a null value is sent as
    // an explicit null.
    if (!image_bytes.is_discarded()) args["imageBytes"] = std::move(image_bytes);
    auto a = call("drag_out_prepare", args);
    // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded
    // here and empty paths are returned before the reply is read as an object.
    EXPECT_TRUE(a.ok) << a.value.dump();
    if (!a.ok) return {};
    EXPECT_EQ(a.value.size(), 2u);
    return {fs::path(a.value.at("thumb_path").get<std::string>()), fs::path(a.value.at("preview_path").get<std::string>())};
  }

  std::string icon_;
};

// The longer side becomes 64 and the other follows in proportion: 100x50 gives 64x32, and (64 -
// 32) / 2 = 16 rows stay clear above it. For 1x1000 the left margin is (64 - 1) / 2 = 31, so the
// odd column falls on the right.
TEST_F(DragOutTest, PreviewFitsTheImageInto64SquareCentredOnTransparency) {
  struct Case {
    uint32_t w, h;
    // The expected size after scaling, then the offset of its top left pixel within the 64 square.
    uint32_t sw, sh, left, top;
  };
  const Case cases[] = {
      {100, 50, 64, 32, 0, 16},
      {32, 16, 64, 32, 0, 16},  // enlarged
      {64, 64, 64, 64, 0, 0},   // copied unscaled
      {1, 1000, 1, 64, 31, 0},  // width rounds to 0 and is raised to 1
      {50, 100, 32, 64, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto src = pattern_rgba(c.w, c.h, false);
    std::string png = png_of(src, c.w, c.h);
    auto [thumb, preview] = prepare(byte_array(png));
    EXPECT_EQ(read_file_bytes(thumb), png);
    auto img = decode(read_file_bytes(preview));
    ASSERT_EQ(img.width, 64u);
    ASSERT_EQ(img.height, 64u);
    // The preview has to match the Lanczos filter byte for byte. At equal size no filter may run,
    // so the source pixels themselves are the expectation.
    auto scaled = (c.sw == c.w && c.sh == c.h) ? src : images::resize_lanczos3(src.data(), c.w, c.h, 4, c.sw, c.sh);
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        // Pixels lie row by row with four bytes each: x = 2, y = 1 starts at (64 + 2) * 4 = 264.
        const uint8_t* got = &img.rgba[(size_t{y} * 64 + x) * 4];
        bool inside = x >= c.left && x < c.left + c.sw && y >= c.top && y < c.top + c.sh;
        if (!inside) {
          // The OR is zero just when all four channels are, so colour left behind under a zero
          // alpha fails too.
          ASSERT_EQ(got[0] | got[1] | got[2] | got[3], 0) << x << "," << y;
          continue;
        }
        // Reached for pixels inside the picture alone, so the unsigned subtractions cannot wrap
        // round.
        const uint8_t* want = &scaled[(size_t{y - c.top} * c.sw + (x - c.left)) * 4];
        ASSERT_TRUE(std::equal(want, want + 4, got)) << x << "," << y;
        ASSERT_EQ(got[3], 255);
      }
    }
  }
}

// JPEG input makes a re-encoding visible: the thumbnail is called thumb.png yet must hold the JPEG
// bytes, while the preview must be a real PNG.
TEST_F(DragOutTest, ThumbnailKeepsTheReceivedBytes) {
  auto rgb = images::rgba_to_rgb(pattern_rgba(40, 30, false).data(), 40 * 30);
  auto jpeg_v = images::encode_jpeg_rgb(rgb.data(), 40, 30, 85);
  std::string jpeg(jpeg_v.begin(), jpeg_v.end());
  auto [thumb, preview] = prepare(byte_array(jpeg));
  EXPECT_EQ(thumb.filename(), "thumb.png");
  EXPECT_EQ(read_file_bytes(thumb), jpeg);
  std::string p = read_file_bytes(preview);
  EXPECT_EQ(p.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(decode(p).width, 64u);
  // The sidecar holds the payload text as given, JSON or not.
  const std::string not_json = "{\"kind\": broken \xc3\xa6";
  auto [thumb2, preview2] = prepare(byte_array(jpeg), not_json);
  EXPECT_EQ(read_file_bytes(thumb2.parent_path() / "asset.moskasset.json"), not_json);
}

TEST_F(DragOutTest, BytesThatAreNoImageBecomeThePreviewUnchanged) {
  // The second text is built with a length of 10, the eight signature bytes and two zeros, because
  // a plain literal would end at its first zero byte. It starts like a PNG but cannot be decoded.
  const std::string cases[] = {"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n", std::string("\x89PNG\r\n\x1a\n\0\0", 10), ""};
  fs::remove(resource_dir_ / drag_out::kFallbackIconName);  // never needed with bytes, even zero of them
  for (const auto& bytes : cases) {
    auto [thumb, preview] = prepare(byte_array(bytes));
    EXPECT_EQ(read_file_bytes(thumb), bytes);
    EXPECT_EQ(read_file_bytes(preview), bytes);
  }
}

TEST_F(DragOutTest, NoBytesUsesTheFallbackIcon) {
  // Explicit null and a missing key must lead to the same icon; the discarded value makes prepare
  // leave the key out.
  for (Json none : {Json(nullptr), Json(Json::value_t::discarded)}) {
    auto [thumb, preview] = prepare(none);
    EXPECT_EQ(read_file_bytes(thumb), icon_);
    EXPECT_EQ(decode(read_file_bytes(preview)).width, 64u);
  }
  // Without an icon in the resource folder the drag cannot be prepared; the
  // empty drag folder waits for the start-up clean-up.
  fs::remove(resource_dir_ / drag_out::kFallbackIconName);
  // The two drags above have created the root, which this needs: iterating over an absent folder
  // throws.
  const size_t folders_before = std::distance(fs::directory_iterator(root()), fs::directory_iterator());
  auto a = call("drag_out_prepare", {{"imageBytes", nullptr}, {"payloadJson", "{}"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "no image bytes and no fallback icon available");
  size_t empty = 0, folders = 0;
  for (const auto& e : fs::directory_iterator(root())) {
    ++folders;
    if (fs::is_empty(e.path())) ++empty;
  }
  EXPECT_EQ(folders, folders_before + 1);
  // The folders of the earlier drags hold files, so the one empty folder is that of the failed
  // call.
  EXPECT_EQ(empty, 1u);
}

// No call here succeeds, so the missing root at the end proves that arguments are checked before a
// folder is created.
TEST_F(DragOutTest, ArgumentsAreCheckedBeforeAnyWork) {
  const std::string prefix = "invalid args `imageBytes` for command `drag_out_prepare`: ";
  // Braces build an array and parentheses a plain string, so the last case fails as a whole and
  // the others on an element. In [1, 256] the 1 passes and the message names 256.
  const std::pair<Json, std::string> cases[] = {
      {Json{1, 256}, prefix + "invalid value: integer `256`, expected u8"},
      {Json{-1}, prefix + "invalid value: integer `-1`, expected u8"},
      {Json{1.5}, prefix + "invalid type: floating point `1.5`, expected u8"},
      {Json{"a"}, prefix + "invalid type: string \"a\", expected u8"},
      {Json("AAEC"), prefix + "invalid type: string \"AAEC\", expected a sequence"},
  };
  for (const auto& [bytes, text] : cases) {
    auto a = call("drag_out_prepare", {{"imageBytes", bytes}, {"payloadJson", "{}"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, text);
  }
  // An empty array is valid for imageBytes, which leaves the missing payload as the one fault to
  // report.
  auto a = call("drag_out_prepare", {{"imageBytes", Json::array()}});
  EXPECT_EQ(a.value,
            "invalid args `payloadJson` for command `drag_out_prepare`: command drag_out_prepare missing required key "
            "payloadJson");
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(DragOutTest, EachDragHasItsOwnFolderAndCleanupRemovesOnlyThatOne) {
  auto [thumb1, preview1] = prepare(byte_array("a"));
  auto [thumb2, preview2] = prepare(byte_array("b"));
  fs::path dir1 = thumb1.parent_path();
  fs::path dir2 = thumb2.parent_path();
  EXPECT_NE(dir1, dir2);
  EXPECT_EQ(dir1.parent_path(), root());
  // Mode 0700: the owner may do everything, group and others nothing. The mask drops bits beyond
  // the nine permission bits.
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The length of a UUID as text, 32 hex digits and 4 hyphens.
  EXPECT_EQ(dir1.filename().string().size(), 36u);
  EXPECT_EQ(preview1.parent_path(), dir1);
  for (auto* f : {"thumb.png", "preview.png", "asset.moskasset.json"}) EXPECT_TRUE(fs::is_regular_file(dir1 / f));

  auto a = call("drag_out_cleanup", {{"thumbPath", thumb1.string()}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  EXPECT_FALSE(fs::exists(dir1));
  EXPECT_TRUE(fs::exists(thumb2));
  // A second time: nothing to do, still null.
  EXPECT_EQ(call("drag_out_cleanup", {{"thumbPath", thumb1.string()}}).value, nullptr);
  // Separators of either kind and "." components name the same folder.
  std::string alt = root().string() + "/./" + dir2.filename().string() + "\\preview.png";
  // The file named need not be the thumbnail; any file in the folder leads to it, here the
  // preview.
  EXPECT_TRUE(call("drag_out_cleanup", {{"thumbPath", alt}}).ok);
  EXPECT_FALSE(fs::exists(dir2));
  EXPECT_TRUE(fs::exists(root()));
}

// Cleanup takes the folder that holds the given path, so root/drag/thumb.png means root/drag. That
// folder must be the drag-out folder or lie inside it without passing through a link, and a path
// with a ".." component is left alone even where it would lead back inside.
TEST_F(DragOutTest, CleanupRemovesTheHoldingFolderOnlyInsideTheDragOutFolder) {
  auto [thumb, preview] = prepare(byte_array("kept"));
  const std::string drag = thumb.parent_path().filename().string();
  const std::string r = root().string();
  // What no cleanup may touch.
  fs::path outside = HarnessTest::root() / "outside";
  // The victim has a name of the same form as a drag folder, so its place and not its name must be
  // what spares it. The qualified HarnessTest::root() is needed because the fixture's own root()
  // hides it.
  fs::path victim = outside / "123e4567-e89b-42d3-a456-426614174000";
  fs::create_directories(victim / "deeper");
  write_file_bytes(victim / "thumb.png", "mine");
  write_file_bytes(victim / "deeper" / "thumb.png", "mine too");
  // A link inside the drag-out folder: cleanup may remove the link but must not reach what it
  // points to.
  fs::create_directory_symlink(victim, root() / "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

  const std::string left_alone[] = {
      "",
      "thumb.png",
      "/",
      (victim / "thumb.png").string(),
      r,  // its holder is the folder above the drag-out folder
      r + "/",
      r + "/" + drag + "/../" + drag + "/thumb.png",
      r + "/" + drag + "/thumb.png/..",
      r + "/../outside/" + victim.filename().string() + "/thumb.png",
      r + "\\..\\outside\\" + victim.filename().string() + "\\thumb.png",
      r + "/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/deeper/thumb.png",  // through the link
      r + "-other/" + drag + "/thumb.png",
      root().filename().string() + "/" + drag + "/thumb.png",  // relative
  };
  // A refused path gets the same null reply as a removed one, so what remains on disk is the real
  // test.
  for (const auto& p : left_alone) {
    SCOPED_TRACE(p);
    auto a = call("drag_out_cleanup", {{"thumbPath", p}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nullptr);
    EXPECT_TRUE(fs::exists(thumb));
    EXPECT_TRUE(fs::exists(victim / "deeper" / "thumb.png"));
  }

  // Inside it, the holding folder goes whatever its name or depth; a link
  // goes as a link.
  fs::create_directories(root() / drag / "deeper");
  fs::create_directories(root() / "not-a-drag");
  struct Case {
    std::string path;
    // The folder or link that must be gone after the call.
    fs::path removed;
  };
  const Case removed[] = {
      {r + "/" + drag + "/deeper/thumb.png", root() / drag / "deeper"},
      {r + "/not-a-drag/thumb.png", root() / "not-a-drag"},
      {r + "/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/thumb.png", root() / "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"},
  };
  for (const auto& c : removed) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call("drag_out_cleanup", {{"thumbPath", c.path}}).value, nullptr);
    // symlink_status looks at the link itself. Following it would report a dangling link as absent
    // and hide that it was left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.removed)));
    EXPECT_TRUE(fs::exists(thumb));
  }
  EXPECT_TRUE(fs::exists(victim / "thumb.png"));

  // A path directly in the drag-out folder: all of it goes.
  prepare(byte_array("other"));
  // The stray file's holder is the drag-out folder itself, so both prepared drags go with it.
  // Compare the root with a trailing slash above, whose holder is one folder higher and which is
  // left alone.
  write_file_bytes(root() / "stray.png", "stray");
  EXPECT_EQ(call("drag_out_cleanup", {{"thumbPath", r + "/stray.png"}}).value, nullptr);
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_TRUE(fs::exists(victim / "deeper" / "thumb.png"));

  EXPECT_EQ(call("drag_out_cleanup", {{"thumbPath", 5}}).value,
            "invalid args `thumbPath` for command `drag_out_cleanup`: invalid type: integer `5`, expected a string");
}

// Every entry point must stop at a link in place of the drag-out folder: prepare fails, cleanup
// and the sidecar lookup do nothing, and the start-up clean-up removes the link but not its
// target.
TEST_F(DragOutTest, ADragOutFolderThatIsALinkIsNeitherUsedNorFollowed) {
  fs::path elsewhere = HarnessTest::root() / "elsewhere";
  fs::path victim = elsewhere / "123e4567-e89b-42d3-a456-426614174000";
  fs::create_directories(victim);
  write_file_bytes(victim / "thumb.png", "mine");
  // Must come before any prepare, since the link cannot be made once a folder of that name exists.
  fs::create_directory_symlink(elsewhere, root());

  auto a = call("drag_out_prepare", {{"imageBytes", byte_array("x")}, {"payloadJson", "{}"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "create drag temp dir: Too many levels of symbolic links");
  // The count is still 1, the victim, so prepare made no folder through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  call("drag_out_cleanup", {{"thumbPath", (root() / victim.filename() / "thumb.png").string()}});
  EXPECT_TRUE(fs::exists(victim / "thumb.png"));
  // Files reached through it are no prepared drags.
  write_file_bytes(victim / "asset.moskasset.json", "{}");
  // The sidecar file does exist now, so the missing answer can come just from the link on the way
  // to it.
  EXPECT_EQ(drag_out::sidecar_for(root(), root() / victim.filename() / "thumb.png"), std::nullopt);

  drag_out::clear_on_startup(root());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root())));
  EXPECT_TRUE(fs::exists(victim / "thumb.png"));
}

// One machine, several users: each has a folder of their own, in their
// runtime folder or named with their user id, and the start-up clean-up
// (also when run as root) leaves another user's folder alone.
TEST_F(DragOutTest, EachUserHasADragOutFolderOfTheirOwn) {
  const std::string uid = std::to_string(::geteuid());
  EXPECT_EQ(drag_out::folder(std::nullopt, "/tmp"), fs::path("/tmp/mosk-drag-" + uid));
  EXPECT_EQ(drag_out::folder(fs::path("/run/user/1000"), "/tmp"), fs::path("/run/user/1000/mosk-drag"));
  // The fixture's shell starts without a runtime folder, so the name with the user id inside the
  // temp folder is used.
  EXPECT_EQ(root(), temp_dir_ / ("mosk-drag-" + uid));

  const fs::path runtime = HarnessTest::root() / "run";
  fs::create_directories(runtime);
  shell_.set_runtime_dir(runtime);
  auto [thumb, preview] = prepare(byte_array("x"));
  EXPECT_EQ(thumb.parent_path().parent_path(), runtime / "mosk-drag");
  EXPECT_EQ(drag_out::sidecar_for(runtime / "mosk-drag", thumb), thumb.parent_path() / "asset.moskasset.json");
  shell_.set_runtime_dir(std::nullopt);

  // Skipping ends the test at this point, but the checks above have already run and their failures
  // still count.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  const fs::path other = temp_dir_ / "mosk-drag-1000";
  fs::create_directories(other / "123e4567-e89b-42d3-a456-426614174000");
  ASSERT_EQ(::chown(other.c_str(), 1000, 1000), 0);
  // The process runs as user 0 here and the folder belongs to user 1000, so it must stay although
  // root could delete it.
  drag_out::clear_on_startup(other);
  EXPECT_TRUE(fs::exists(other / "123e4567-e89b-42d3-a456-426614174000"));
}

TEST_F(DragOutTest, StartUpClearsEveryDrag) {
  drag_out::clear_on_startup(root());  // absent: nothing happens
  prepare(byte_array("a"));
  prepare(byte_array("b"));
  // The folder itself goes together with both drags; its parent stays.
  drag_out::clear_on_startup(root());
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_TRUE(fs::exists(temp_dir_));
  prepare(byte_array("c"));  // created again on demand
  EXPECT_TRUE(fs::exists(root()));
}

// A lookup succeeds for the thumbnail, the preview and the sidecar itself, provided that the path
// lies in the drag-out folder and the sidecar is a regular file.
TEST_F(DragOutTest, SidecarBelongsToEveryFileOfADragFolder) {
  auto [thumb, preview] = prepare(byte_array("img"));
  fs::path sidecar = thumb.parent_path() / "asset.moskasset.json";
  for (const auto& p : {thumb, preview, sidecar}) EXPECT_EQ(drag_out::sidecar_for(root(), p), sidecar);

  fs::path other = HarnessTest::root() / "pictures";
  fs::create_directories(other);
  // This folder has a sidecar of its own, so the lookups below fail because of where the path lies
  // and not for want of a file.
  write_file_bytes(other / "asset.moskasset.json", "{}");
  EXPECT_EQ(drag_out::sidecar_for(root(), other / "photo.png"), std::nullopt);
  EXPECT_EQ(drag_out::sidecar_for(root(), root() / ".." / "pictures" / "photo.png"), std::nullopt);
  EXPECT_EQ(drag_out::sidecar_for(root(), fs::path(root().string() + "\\..\\..\\pictures\\photo.png")), std::nullopt);
  EXPECT_EQ(drag_out::sidecar_for(root(), "photo.png"), std::nullopt);

  fs::remove(sidecar);
  EXPECT_EQ(drag_out::sidecar_for(root(), thumb), std::nullopt);
  fs::create_directory(sidecar);  // a folder of that name does not count
  EXPECT_EQ(drag_out::sidecar_for(root(), thumb), std::nullopt);
}

TEST(DragOutPaths, TextOfAPathThatIsNoUtf8) {
  // Byte 0xff cannot occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. The literals
  // are split because the "b" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(path_text("/tmp/a\xff" "b.png"), "/tmp/a\xef\xbf\xbd" "b.png");
  EXPECT_EQ(path_text("/tmp/\xc3\xa6.png"), "/tmp/\xc3\xa6.png");
}

// A comparison of text prefixes would accept /tmp/mosk-dragon, so whole components are compared,
// and case counts. Doubled slashes and "." are ignored, backslashes separate too, a ".." anywhere
// means outside, and the root counts as inside itself.
TEST(DragOutPaths, InsideTestComparesComponents) {
  const fs::path root = "/tmp/mosk-drag";
  const std::pair<const char*, bool> cases[] = {
      {"/tmp/mosk-drag", true},
      {"/tmp/mosk-drag/x", true},
      {"/tmp//mosk-drag/./x", true},
      {"\\tmp\\mosk-drag\\x", true},
      {"/tmp/mosk-dragon/x", false},
      {"/tmp/Mosk-drag/x", false},
      {"/tmp/mosk-drag/../mosk-drag/x", false},
      {"/tmp/mosk-drag/x/..", false},
      {"tmp/mosk-drag/x", false},
      {"/tmp", false},
  };
  for (const auto& [p, inside] : cases) EXPECT_EQ(drag_out::lies_inside(root, p), inside) << p;
}

}  // namespace
}  // namespace mosk::app
