// Library images downloaded from a loopback server: the type, the byte cap
// counted while reading, the scaling of large images, refused redirects;
// the pin gallery and the alternative gallery downloads; reading images back
// and copying them into the project.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alternatives/alternatives_fixture.h"
#include "images/codec.h"
#include "library/clippings/images.h"
#include "library/clippings/clippings.h"
#include "library/signed_in.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "state/project_access.h"
#include "util/ids.h"

namespace mosk::library {
namespace library_images_test {

using testing::app_error;
using Rows = std::vector<std::vector<std::string>>;

// Response bodies, stored image bytes and hash input are passed as strings here, while the encoder
// returns a byte vector, so this conversion lets the helpers below compare and hash exactly what
// is served.
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// A w x h PNG of one colour; alpha below 255 on the first pixel when `seethrough`.
std::string png(uint32_t w, uint32_t h, uint8_t shade, bool seethrough = false) {
  // Filling with 255 makes every pixel opaque, so only red and green need setting afterwards; blue
  // stays 255. Widening w first keeps the whole product in size_t rather than in 32-bit
  // arithmetic.
  std::vector<uint8_t> px(size_t{w} * h * 4, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = shade;
  // Byte 3 is the alpha of the first pixel. One pixel at 128 is enough to make the picture count
  // as transparent in the scaling test.
  if (seethrough) px[3] = 128;
  return text(::mosk::images::encode_png_rgba(px.data(), w, h, ::mosk::images::PngEffort::Fast));
}

TEST(LibraryImageMime, FromTheTypeElseTheAddress) {
  struct Case {
    std::string type, url;
    std::optional<std::string> mime;
  };
  // The type is compared without case, blanks or parameters, and a recognised one wins over the
  // address: image/webp with a.jpg gives webp. Otherwise the extension of the path decides, again
  // without case and with the query left out, so A.JPG?size=2.png is a JPEG. When neither names a
  // known type the result is empty.
  const Case cases[] = {
      {"Image/PNG; x=y", "http://h/a", "image/png"},
      {" image/webp ", "http://h/a.jpg", "image/webp"},
      {"text/html", "http://h/p/A.JPG?size=2.png", "image/jpeg"},
      {"", "http://h/a.jpeg", "image/jpeg"},
      {"application/octet-stream", "http://h/a.gif", "image/gif"},
      {"text/html", "http://h/a.tiff", std::nullopt},
      {"", "http://h/noext", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(library::clippings::image_mime(c.type, c.url), c.mime) << c.type << " " << c.url;
}

// Pins down when normalise rewrites an image and when it must hand the bytes back unchanged.
TEST(LibraryImageNormalise, LargeImagesAreScaledAndReencoded) {
  auto dims = [](const std::string& bytes) {
    return ::mosk::images::read_dimensions(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  // The longer side is brought down to 2400 and the other follows in proportion: 3000 * 2400 /
  // 4000 = 1800. With no transparency the result becomes a JPEG, whatever type came in.
  auto opaque = library::clippings::normalise("image/png", png(4000, 3000, 90));
  EXPECT_EQ(opaque.mime, "image/jpeg");
  EXPECT_EQ(dims(opaque.bytes).width, 2400u);
  EXPECT_EQ(dims(opaque.bytes).height, 1800u);
  // JPEG has no alpha channel, so a single translucent pixel must keep the scaled image a PNG.
  auto clear = library::clippings::normalise("image/png", png(4000, 3000, 90, true));
  EXPECT_EQ(clear.mime, "image/png");
  EXPECT_EQ(dims(clear.bytes).width, 2400u);
  // A side of exactly 2400 is still within the limit. Comparing the bytes, not just the size,
  // shows that no re-encoding took place.
  const std::string small = png(2400, 1000, 7);
  EXPECT_EQ(library::clippings::normalise("image/png", small).bytes, small);
  // The bytes are a PNG over the limit, but the declared type is what counts: anything called
  // image/gif passes through unscaled.
  const std::string gif_sized = png(3000, 3000, 1);
  EXPECT_EQ(library::clippings::normalise("image/gif", gif_sized).bytes, gif_sized);
  // Bytes that cannot be decoded are returned as they came instead of raising an error, so a
  // failed decode shows up only later, when a project copy needs the dimensions.
  EXPECT_EQ(library::clippings::normalise("image/jpeg", "not an image").bytes, "not an image");
}

// A loopback server with images at /img/N (a distinct 2x2 PNG each), and
// the special routes of the tests; it counts every request.
class ImageServer {
 public:
  // The port is bound here, before the thread starts, so url() is right as soon as the constructor
  // returns. All routes are registered before listening begins, and the handlers capture `this`,
  // so the object must stay where it is while the thread runs.
  ImageServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    server_.Get(R"(/img/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      // N becomes the shade through a cast to uint8_t, so images are distinct only for N from 0 to
      // 255. Tests rebuild the same bytes with png(2, 2, N) to work out the expected hash.
      res.set_content(png(2, 2, static_cast<uint8_t>(std::stoi(req.matches[1]))), "image/png");
    });
    server_.Get("/typed", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(png(3, 3, 1), "Image/PNG; x=y");
    });
    server_.Get("/exact", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // Exactly at the cap, 10485760 bytes, which must still be accepted; /over sends one byte
      // more and must not be.
      res.set_content(std::string(library::clippings::kMaxImageBytes, 'x'), "image/jpeg");
    });
    server_.Get("/over", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(std::string(library::clippings::kMaxImageBytes + 1, 'x'), "image/jpeg");
    });
    // A body one byte over the cap, of a type neither the header nor the
    // address names.
    server_.Get("/sheet.tiff", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(std::string(library::clippings::kMaxImageBytes + 1, 'x'), "text/plain");
    });
    server_.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.status = 404;
    });
    server_.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // The redirect leaves HTTP for a local file, so a client that followed it would be reading
      // from the disk.
      res.set_redirect("file:///etc/passwd");
    });
    server_.Get("/not-a-picture", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // The header claims a PNG, so the type check passes and the failure comes only when
      // something decodes the body.
      res.set_content("not a picture", "image/png");
    });
    // Runs on_switch (the test opens another project) before it answers.
    server_.Get("/switch", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // This runs on a server thread while the client is still waiting for its reply, so whatever
      // the callback does happens in the middle of the download.
      if (on_switch) on_switch();
      res.set_content(png(2, 2, 99), "image/png");
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ImageServer() {
    // stop() makes listen_after_bind return, which lets join() finish. The join is required:
    // destroying a std::thread that is still joinable ends the process.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int hits() const { return hits_; }
  // Set it before requesting /switch. It is called from a server thread, so anything it captures
  // by reference must outlive that request.
  std::function<void()> on_switch;

 private:
  httplib::Server server_;
  int port_ = 0;
  // Atomic because the handlers increment it on server threads while the test reads it on its own.
  std::atomic<int> hits_{0};
  std::thread thread_;
};

// Joins the project fixture for alternatives with an open local inbox and a fresh image server, so
// one test can look at both stores: lib() queries the library side and build().select() the
// project side.
class LibraryImagesTest : public testing::AlternativesTest {
 protected:
  void SetUp() override {
    AlternativesTest::SetUp();
    // Nobody is signed in at this point, so the inbox is the database that library calls work on
    // until a test activates a user.
    open_local_inbox(states().library, config_dir());
  }
  // Reads whichever library is current: the inbox at first, the user's library once a test has
  // signed in.
  Rows lib(const std::string& sql) {
    return with_library_or_inbox(states().library, [&](db::Connection& c) { return testing::rows(c, sql); });
  }
  // The hash and the log lines of one download.
  std::pair<std::optional<std::string>, std::string> download(const std::string& path) {
    ::testing::internal::CaptureStderr();
    // An empty hash means the download failed; the reason is found only in the captured log, which
    // is why both are returned together.
    auto hash = library::clippings::download_to_library(states().library, server.url(path), clock().as_clock());
    return {hash, ::testing::internal::GetCapturedStderr()};
  }
  // Returns the number of images attached and replaces `log` with the lines of this call, so check
  // the log before calling again.
  Json attach(const std::string& alt_id, const std::vector<std::string>& urls, int start) {
    ::testing::internal::CaptureStderr();
    Json n = ok("alt_attach_gallery_images", {{"altId", alt_id}, {"urls", urls}, {"startPosition", start}});
    log = ::testing::internal::GetCapturedStderr();
    return n;
  }
  // The range is half open: imgs(0, 15) gives the fifteen addresses /img/0 to /img/14.
  std::vector<std::string> imgs(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(server.url("/img/" + std::to_string(i)));
    return out;
  }
  // A member of the fixture, so each test gets its own server and its hit count starts at 0.
  ImageServer server;
  std::string log;
};

TEST_F(LibraryImagesTest, DownloadsAreTypedCappedAndStoredOnce) {
  auto [typed, typed_log] = download("/typed");
  ASSERT_TRUE(typed);
  // The header was "Image/PNG; x=y"; the row holds the cleaned type, not the header's text.
  EXPECT_EQ(lib("SELECT mime, source_url FROM images"), (Rows{{"image/png", server.url("/typed")}}));
  // The second download gives the same bytes and so the same hash, and the row already there is
  // kept instead of a second one being added.
  EXPECT_EQ(download("/typed").first, typed);
  EXPECT_EQ(lib("SELECT COUNT(*) FROM images"), (Rows{{"1"}}));

  auto [exact, exact_log] = download("/exact");
  ASSERT_TRUE(exact);
  // The body is only a run of x and no real JPEG. It is stored at full length because a body that
  // cannot be decoded passes through unchanged.
  EXPECT_EQ(lib("SELECT length(bytes) FROM images WHERE hash = '" + *exact + "'"), (Rows{{"10485760"}}));

  auto [over, over_log] = download("/over");
  EXPECT_FALSE(over);
  // The reader gives up at the first byte past the cap, hence the plus sign: 10485761 is what had
  // been counted, not the full size of the body.
  EXPECT_NE(over_log.find("exceeded 10485760 byte cap (got 10485761+)"), std::string::npos) << over_log;

  auto [missing, missing_log] = download("/missing");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing_log.find("[library-images] GET " + server.url("/missing") + " failed: HTTP status 404"),
            std::string::npos)
      << missing_log;
  EXPECT_FALSE(download("/to-file").first);
  // Two rows, from /typed and /exact; none of the three failed downloads left anything behind.
  EXPECT_EQ(lib("SELECT COUNT(*) FROM images"), (Rows{{"2"}}));
}

TEST_F(LibraryImagesTest, PinGalleryTriesTheFreePositionsOnly) {
  const std::string p = clippings::insert_capture(states().library, "product", std::nullopt, std::nullopt, std::nullopt,
                                                  Json::object(), clock().as_clock());
  // Fifteen addresses starting at position 1, with the third one failing. Positions end at 11, so
  // eleven are tried and ten succeed.
  auto urls = imgs(0, 15);
  urls[2] = server.url("/missing");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(clippings::download_gallery(states().library, p, urls, 1, clock().as_clock()), 10);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(server.hits(), 11);
  EXPECT_NE(out.find("[clip-poller] gallery download failed for " + server.url("/missing")), std::string::npos);
  // A failed address uses up its position: index 2 belongs to position 3, which stays empty, and
  // the later images do not move down to fill it.
  EXPECT_EQ(lib("SELECT group_concat(position) FROM (SELECT position FROM pin_images ORDER BY position)"),
            (Rows{{"1,2,4,5,6,7,8,9,10,11"}}));
  // Position 13 lies past the last one, so the call returns 0 before asking for anything; the
  // unchanged hit count proves it.
  EXPECT_EQ(clippings::download_gallery(states().library, p, urls, 13, clock().as_clock()), 0);
  EXPECT_EQ(server.hits(), 11);
}

TEST_F(LibraryImagesTest, MainImageBackfillSetsHashesAndCountsFailures) {
  auto pin_with = [&](const std::string& path) {
    // Moves the clock on so that each pin has its own created_at; the ordered query below relies
    // on that to return good before bad.
    clock().advance_ms(1000);
    return clippings::insert_capture(states().library, "image", std::nullopt, std::nullopt, server.url(path),
                                     Json::object(), clock().as_clock());
  };
  const std::string good = pin_with("/img/3"), bad = pin_with("/missing");
  ::testing::internal::CaptureStderr();
  // Returns the number of pins that gained a hash, not the number tried. The failed pin keeps a
  // null hash and has its retry count raised from 0 to 1.
  EXPECT_EQ(library::clippings::backfill_main_images(states().library, clock().as_clock()), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lib("SELECT id, image_hash IS NOT NULL, image_retry_count FROM pins ORDER BY created_at"),
            (Rows{{good, "1", "0"}, {bad, "0", "1"}}));
}

TEST_F(LibraryImagesTest, SignInFetchesTheMissingMainImages) {
  // The pin goes into the inbox while signed out; sign-in moves it to the user's library, and the
  // back-fill then finds it there without a hash.
  clippings::insert_capture(states().library, "image", std::nullopt, std::nullopt, server.url("/img/5"), Json::object(),
                            clock().as_clock());
  // Empties the event queue so that the comparison at the end sees only what sign-in sends.
  take_events();
  ::testing::internal::CaptureStderr();
  activate_user_library(states().library, shell(), "u1", &dispatcher().background());
  // The back-fill runs on the background queue, so the log, the rows and the events can be checked
  // only once that queue is idle.
  dispatcher().background().wait_idle();
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[library] startup backfill populated 1 image_hash(es)"), std::string::npos) << out;
  EXPECT_EQ(lib("SELECT image_hash IS NOT NULL FROM pins"), (Rows{{"1"}}));
  // Two events: one for the clipping moved out of the inbox, one for the hash the back-fill added.
  EXPECT_EQ(take_events(), (std::vector<testing::Emitted>{{"pins:updated", nullptr}, {"pins:updated", nullptr}}));
}

// With no pins to move and none to fill, both the log line and the events must be absent, so an
// ordinary sign-in does not make the interface reload.
TEST_F(LibraryImagesTest, SignInWithNothingToFetchSaysNothing) {
  take_events();
  ::testing::internal::CaptureStderr();
  activate_user_library(states().library, shell(), "u1", &dispatcher().background());
  dispatcher().background().wait_idle();
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("startup backfill"), std::string::npos) << out;
  EXPECT_TRUE(take_events().empty());
}

// A back-fill after sign-in that cannot read the pins logs the failure in
// its diagnostic form, kind and code included, and sends nothing.
TEST_F(LibraryImagesTest, ASignInBackfillThatFailsLogsTheDiagnosticForm) {
  ::testing::internal::CaptureStderr();
  // The first sign-in is given no background queue, so it creates the library and its tables
  // without starting a back-fill.
  activate_user_library(states().library, shell(), "u1");
  with_user_library(states().library, [](db::Connection& c) {
    // Renaming the table makes the next back-fill's query fail, while the library file itself
    // still opens normally.
    c.execute("ALTER TABLE pins RENAME TO pins_elsewhere");
    return 0;
  });
  ::testing::internal::GetCapturedStderr();
  take_events();
  ::testing::internal::CaptureStderr();
  activate_user_library(states().library, shell(), "u1", &dispatcher().background());
  dispatcher().background().wait_idle();
  const std::string out = ::testing::internal::GetCapturedStderr();
  // Code 1 is SQLite's general error, the one a query on a missing table gives.
  EXPECT_NE(out.find("[library] startup backfill error: Sqlite(Error { code: 1, "), std::string::npos) << out;
  EXPECT_NE(out.find("no such table: pins"), std::string::npos) << out;
  EXPECT_TRUE(take_events().empty());
}

TEST_F(LibraryImagesTest, AlternativeGalleryFromUrls) {
  const std::string product = build().product("Lamp", std::nullopt, scheme);
  const std::string alt = build().alternative(product, "Brass");
  // A gallery holds positions 0 to 11, so only the first twelve of the fifteen addresses are used.
  // The hit count shows that the other three were not even requested.
  EXPECT_EQ(attach(alt, imgs(0, 15), 0), 12);
  EXPECT_EQ(server.hits(), 12);
  EXPECT_EQ(build().select("SELECT COUNT(*), MIN(position), MAX(position) FROM alternative_images WHERE alt_id = '" +
                           alt + "'"),
            (Rows{{"12", "0", "11"}}));

  const std::string other = build().alternative(product, "Steel");
  // Positions follow the place in the list: the start of 1 gives 1, 2 and 3, and the missing image
  // leaves a gap at 2.
  EXPECT_EQ(attach(other, {server.url("/img/20"), server.url("/missing"), server.url("/img/21")}, 1), 2);
  EXPECT_EQ(build().select("SELECT position, source_url FROM alternative_images WHERE alt_id = '" + other +
                           "' ORDER BY position"),
            (Rows{{"1", server.url("/img/20")}, {"3", server.url("/img/21")}}));
  EXPECT_NE(log.find("[gallery] download failed for " + server.url("/missing") + " \u2014 skipping"),
            std::string::npos)
      << log;

  // An alternative the project lacks: every image is downloaded and copied
  // into the project, and each attach step fails and is logged.
  int before = server.hits();
  EXPECT_EQ(attach("alt_unknown", imgs(30, 33), 0), 0);
  EXPECT_EQ(server.hits(), before + 3);
  for (int i = 30; i < 33; ++i) {
    // These 2x2 images are far too small to be scaled, so the hash of the served bytes is also the
    // hash they are stored under.
    const std::string h = sha256_hex(png(2, 2, i));
    EXPECT_NE(log.find("[gallery] attach_image failed for " + h + ": "), std::string::npos) << log;
    EXPECT_EQ(build().select("SELECT COUNT(*) FROM images WHERE hash = '" + h + "'"), (Rows{{"1"}}));
  }
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM alternative_images WHERE alt_id = 'alt_unknown'"), (Rows{{"0"}}));
}

// The type is settled from the reply's head, before its body is read: an
// oversized body of a type not recognised is named with the assumed type
// first, then refused for its size.
TEST_F(LibraryImagesTest, AnOversizedBodyOfAnUnknownTypeIsTypedBeforeItIsRefused) {
  const std::string product = build().product("Lamp", std::nullopt, scheme);
  const std::string alt = build().alternative(product, "Brass");
  const std::string url = server.url("/sheet.tiff");
  EXPECT_EQ(attach(alt, {url}, 0), 0);
  const size_t typed = log.find("[library-images] unrecognised content-type 'text/plain' for " + url +
                                " \u2014 assuming image/jpeg\n");
  const size_t capped = log.find("[library-images] " + url + " exceeded 10485760 byte cap (got 10485761+) \u2014 dropping\n");
  // Both lines must exist before their offsets are compared, since npos is the largest value and
  // would make the order check meaningless.
  ASSERT_NE(typed, std::string::npos) << log;
  ASSERT_NE(capped, std::string::npos) << log;
  EXPECT_LT(typed, capped) << log;
  EXPECT_NE(log.find("[gallery] download failed for " + url + " \u2014 skipping"), std::string::npos) << log;
  EXPECT_EQ(lib("SELECT COUNT(*) FROM images"), (Rows{{"0"}}));
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM alternative_images"), (Rows{{"0"}}));
}

// With no project open the images still go into the library; each copy step
// fails and is logged, and nothing is attached.
TEST_F(LibraryImagesTest, AGalleryWithNoProjectOpenStillDownloadsIntoTheLibrary) {
  state::close_project(states().app);
  const int before = server.hits();
  // The alternative need not exist: the copy into a project comes before the attach step and
  // already fails.
  EXPECT_EQ(attach("alt_any", imgs(50, 52), 0), 0);
  EXPECT_EQ(server.hits(), before + 2);
  for (int i = 50; i < 52; ++i) {
    const std::string h = sha256_hex(png(2, 2, i));
    EXPECT_NE(log.find("[gallery] copy to project failed for " + h + ": "), std::string::npos) << log;
    EXPECT_EQ(lib("SELECT COUNT(*) FROM images WHERE hash = '" + h + "'"), (Rows{{"1"}}));
  }
}

// A gallery image that does not decode is logged with the gallery copy's
// own text, and the next address still goes in.
TEST_F(LibraryImagesTest, AnUndecodableGalleryImageIsLoggedAsTheGallerysCopy) {
  const std::string product = build().product("Lamp", std::nullopt, scheme);
  const std::string alt = build().alternative(product, "Brass");
  // The first address downloads well and fails only when it is copied into the project, so the
  // count is 1.
  EXPECT_EQ(attach(alt, {server.url("/not-a-picture"), server.url("/img/40")}, 0), 1);
  const std::string hash = sha256_hex("not a picture");
  EXPECT_NE(log.find("[gallery] copy to project failed for " + hash + ": invalid input: cannot decode gallery image " +
                     hash + ": "),
            std::string::npos)
      << log;
  // clip_use_copy_image words the same failure as "library image"; that text must not appear for a
  // gallery.
  EXPECT_EQ(log.find("cannot decode library image"), std::string::npos) << log;
  // The image that failed still used position 0, so the good one sits at 1.
  EXPECT_EQ(build().select("SELECT position FROM alternative_images WHERE alt_id = '" + alt + "'"), (Rows{{"1"}}));
}

// The downloads run without the project lock: a project opened meanwhile
// fails the call and receives nothing.
TEST_F(LibraryImagesTest, AProjectOpenedDuringTheGalleryDownloadReceivesNothing) {
  const std::string product = build().product("Lamp", std::nullopt, scheme);
  const std::string alt = build().alternative(product, "Brass");
  // Kept from before the switch, because the error must name the project the call began on, not
  // the one open at the end.
  const std::string started_on = file("project.mosk");
  ASSERT_EQ(states().app.value->path, started_on);
  server.on_switch = [&] {
    state::close_project(states().app);
    open_seeded("other.mosk");
  };
  const Json e = err("alt_attach_gallery_images",
                     {{"altId", alt}, {"urls", {server.url("/switch"), server.url("/img/41")}}, {"startPosition", 0}});
  // This command reports its error as plain text, unlike clip_use_copy_image, whose error is an
  // object with a message field.
  EXPECT_EQ(e, "invalid input: " + started_on + " is no longer the open project; nothing was written");
  EXPECT_EQ(states().app.value->path, file("other.mosk"));
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM images WHERE hash = '" + sha256_hex(png(2, 2, 99)) + "'"),
            (Rows{{"0"}}));
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM alternative_images"), (Rows{{"0"}}));
  EXPECT_EQ(server.hits(), 1);  // the call stopped at the address it could not store
}

TEST_F(LibraryImagesTest, ImagesReadBackAndCopyIntoTheProject) {
  const std::string bytes = png(5, 4, 9);
  const std::string hash = sha256_hex(bytes);
  with_library_or_inbox(states().library, [&](db::Connection& c) {
    // store_image files the bytes under the hash it is given without checking that they match,
    // which the cases with mismatched hashes further down depend on.
    library::clippings::store_image(c, hash, "image/png", bytes, "u", "t");
  });
  const Json got = ok("library_image_get", {{"hash", hash}});
  const std::string url = got["data_url"];
  EXPECT_TRUE(url.starts_with("data:image/png;base64,"));
  // Base64 with padding comes in groups of four characters, so the part after the prefix must
  // divide evenly by 4.
  EXPECT_EQ((url.size() - std::string("data:image/png;base64,").size()) % 4, 0u);
  // Reading an unknown hash gives null, whereas copying one, below, is an error.
  EXPECT_EQ(ok("library_image_get", {{"hash", "nope"}}), nullptr);

  const Json copied = Json{{"hash", hash}, {"mime", "image/png"}, {"width", 5}, {"height", 4}};
  EXPECT_EQ(ok("clip_use_copy_image", {{"hash", hash}}), copied);
  // Copying again gives the same answer and adds no second row, so callers may repeat it freely.
  EXPECT_EQ(ok("clip_use_copy_image", {{"hash", hash}}), copied);
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM images WHERE hash = '" + hash + "'"), (Rows{{"1"}}));
  EXPECT_EQ(err("clip_use_copy_image", {{"hash", "nope"}}),
            app_error("Invalid", "invalid input: library image not found: nope"));

  // The project's own size wins, even over bytes that would not decode.
  with_library_or_inbox(states().library, [&](db::Connection& c) {
    library::clippings::store_image(c, "broken", "image/png", "xx", "u", "t");
  });
  // Only the start of the message is compared, as the decoder's own text follows it; rfind from
  // position 0 returns 0 exactly when the message begins with the prefix.
  EXPECT_EQ(err("clip_use_copy_image", {{"hash", "broken"}})["message"].get<std::string>().rfind(
                "invalid input: cannot decode library image broken: ", 0),
            0u);
  // The project holds "yy" as 7 x 8, and the library holds "zz" under the same hash. Neither
  // decodes, so the width of 7 can come only from the project's row, looked up before any
  // decoding.
  build().image("yy", "image/png", 7, 8);
  const std::string held = sha256_hex("yy");
  with_library_or_inbox(states().library, [&](db::Connection& c) {
    library::clippings::store_image(c, held, "image/png", "zz", "u", "t");
  });
  EXPECT_EQ(ok("clip_use_copy_image", {{"hash", held}})["width"], 7);
}

// Uses the bare harness, which has a library but no open project.
TEST(LibraryImagesNoProject, CopyNeedsTheProjectAfterTheLibrary) {
  testing::Harness h;
  open_local_inbox(h.states().library, h.config_dir());
  const std::string bytes = png(1, 1, 1);
  with_library_or_inbox(h.states().library, [&](db::Connection& c) {
    library::clippings::store_image(c, sha256_hex(bytes), "image/png", bytes, "u", "t");
  });
  // The image is in the library, so the lookup there succeeds and the missing project is what
  // stops the copy.
  EXPECT_EQ(h.err("clip_use_copy_image", {{"hash", sha256_hex(bytes)}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

}  // namespace
}  // namespace mosk::library
