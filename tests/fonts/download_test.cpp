// Font downloads, family loads and menu fonts against a local server the
// test starts: progress, the manifest entries, the variant rules, the
// protocol and size limits, and the menu cache.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "dispatch/failure.h"
#include "fonts/download.h"
#include "fonts_fixture.h"
#include "support/fake_backend.h"
#include "support/planted_files.h"
#include "util/base64.h"

namespace mosk::testing {
namespace fonts_download_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the font commands against a scripted local server whose address is written into the font
// catalogue before a test begins. A download goes from the catalogue entry to the address, from
// there into a temporary file, by rename to its place under the family's folder, and last into the
// manifest; the tests look at requests, events, files and manifest entries along that path.
// PacedServer replaces the scripted server where the body must come in pieces or the clock must
// move during the transfer. Two tests without a fixture cover the progress steps and the media
// types alone.
class FontDownloadTest : public FontsTest {
 protected:
  void SetUp() override { lay_out(server_.base_url()); }

  // The progress events as {bytesDownloaded, totalBytes}.
  std::vector<std::pair<uint64_t, uint64_t>> progress(const std::vector<Emitted>& events) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& e : events)
      if (e.event == "font:download-progress") {
        EXPECT_EQ(e.payload["id"], "plain-sans");
        out.emplace_back(e.payload["bytesDownloaded"], e.payload["totalBytes"]);
      }
    return out;
  }
  // Rising, and never more than 64 KiB after the one before (or the start).
  static void expect_at_most_64_kib_apart(const std::vector<std::pair<uint64_t, uint64_t>>& told) {
    // Counting starts from zero bytes, so the first report is held to the same distance as the
    // later ones. The strict comparison also refuses a total told twice.
    uint64_t before = 0;
    for (const auto& [received, total] : told) {
      EXPECT_GT(received, before);
      EXPECT_LE(received - before, 65'536u) << "after " << before;
      before = received;
    }
  }
  // Progress events are left out because their number depends on how the bytes arrive; the rest
  // are kept in order with their payload.
  std::vector<std::string> names(const std::vector<Emitted>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.event != "font:download-progress") out.push_back(e.event + " " + e.payload.dump());
    return out;
  }

  FakeBackend server_;
};

TEST_F(FontDownloadTest, ADownloadReportsProgressStoresTheFileAndListsIt) {
  // 200,000 bytes is more than three steps of 65,536 (196,608 together), so several reports are
  // needed and the last one covers a shorter distance.
  const std::string body(200'000, 'p');
  server_.script("GET", "/f/PlainSans.ttf", {{200, {{"Content-Type", "font/ttf"}}, body}});
  take_events();
  EXPECT_EQ(ok("font_download", {{"id", "plain-sans"}, {"variant", "regular"}}), nullptr);
  const auto events = take_events();

  const auto told = progress(events);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), (std::pair<uint64_t, uint64_t>{200'000, 200'000}));
  expect_at_most_64_kib_apart(told);
  EXPECT_EQ(names(events),
            (std::vector<std::string>{
                R"x(font:breadcrumb {"level":"info","category":"fonts","message":"download start: plain-sans (regular)"})x",
                R"(font:breadcrumb {"level":"info","category":"fonts","message":"download complete: plain-sans"})",
                R"(font:downloaded "plain-sans")"}));
  EXPECT_EQ(read(downloads() / "plain-sans" / "PlainSans.ttf"), body);
  EXPECT_EQ(ok("fonts_manifest_get")["fonts"]["plain-sans"],
            Json::parse(R"({"family":"Plain Sans","source":"downloaded","files":[)"
                        R"({"filename":"PlainSans.ttf","weight":"400","style":"normal","source":"downloaded"}],)"
                        R"("version":"1.1","downloadedAt":"2025-01-01T00:00:00+00:00"})"));
  for (const auto& entry : fs::directory_iterator(downloads() / "plain-sans"))
    EXPECT_EQ(entry.path().filename(), "PlainSans.ttf") << "no temporary file is left";
}

TEST_F(FontDownloadTest, ABodyOfUnknownLengthAnnouncesZero) {
  ScriptedReply reply{200, {}, std::string(70'000, 'u')};
  // At 70,000 bytes the body is longer than one 64 KiB step, so there is more than one report
  // whose total must be 0.
  reply.unknown_length = true;
  server_.script("GET", "/f/PlainSans.ttf", {reply});
  take_events();
  ok("font_download", {{"id", "plain-sans"}, {"variant", "regular"}});
  const auto told = progress(take_events());
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().first, 70'000u);
  for (const auto& [received, total] : told) EXPECT_EQ(total, 0u) << received;
}

TEST_F(FontDownloadTest, VariantsAreExactAndAMissingAddressWritesNothing) {
  // Variant names are compared with their case, and the unknown one is quoted back as it was sent.
  EXPECT_EQ(err("font_download", {{"id", "plain-sans"}, {"variant", "Bold"}}), "Unknown font variant 'Bold'");
  EXPECT_EQ(err("font_download", {{"id", "body-serif"}, {"variant", "bold"}}),
            "Font 'body-serif' has no bold variant available");
  EXPECT_EQ(err("font_download", {{"id", "body-serif"}, {"variant", "boldItalic"}}),
            "Font 'body-serif' has no bold-italic variant available");
  EXPECT_EQ(err("font_download", {{"id", "nope"}, {"variant", "regular"}}), "Font 'nope' not found in catalog");
  // Not even the downloads folder is made: the refusals come before the first write and the first
  // request.
  EXPECT_FALSE(fs::exists(downloads()));
  EXPECT_EQ(server_.requests().size(), 0u);
}

// A shipped family takes a downloaded style: the family stays "bundled",
// the new file alone is "downloaded", and loading the family reads each file
// from its own folder.
TEST_F(FontDownloadTest, ADownloadIntoAShippedFamilyAndLoadingItBack) {
  server_.script("GET", "/f/BodySerif-Italic.WOFF2", {{200, {}, "ITAL"}});
  server_.script("GET", "/f/BodySerif[wght].ttf", {{200, {}, "VARF"}});
  ok("font_download", {{"id", "body-serif"}, {"variant", "italic"}});
  clock().advance_ms(1'500);
  // The second download of the same style replaces its entry instead of adding one, so the list
  // below has four files and not five. The moved clock shows in downloadedAt.
  ok("font_download", {{"id", "body-serif"}, {"variant", "italic"}});
  ok("font_download", {{"id", "body-serif"}, {"variant", "regular"}});
  const Json family = ok("fonts_manifest_get")["fonts"]["body-serif"];
  EXPECT_EQ(family["source"], "bundled");
  EXPECT_EQ(family["downloadedAt"], "2025-01-01T00:00:01.500+00:00");
  // Shipped files come first and the downloaded ones follow. Regular takes the family's weight
  // range, while the downloaded italic is entered as 400.
  EXPECT_EQ(family["files"],
            Json::parse(R"([{"filename":"Body-It[wght].ttf","weight":"100 900","style":"italic","source":"bundled"},)"
                        R"({"filename":"Body[wght].ttf","weight":"100 900","style":"normal","source":"bundled"},)"
                        R"({"filename":"BodySerif-Italic.WOFF2","weight":"400","style":"italic","source":"downloaded"},)"
                        R"({"filename":"BodySerif[wght].ttf","weight":"100 900","style":"normal","source":"downloaded"}])"));

  const Json loaded = ok("font_load_for_family", {{"id", "body-serif"}});
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[0], (Json{{"filename", "Body-It[wght].ttf"}, {"weight", "100 900"}, {"style", "italic"},
                             {"dataUrl", "data:font/ttf;base64," + base64_encode("BIT1")}}));
  EXPECT_EQ(loaded[2]["dataUrl"], "data:font/woff2;base64," + base64_encode("ITAL"));
  EXPECT_EQ(loaded[3]["dataUrl"], "data:font/ttf;base64," + base64_encode("VARF"));

  EXPECT_EQ(err("font_load_for_family", {{"id", "nope"}}), "Font 'nope' not in manifest");
  // The manifest still lists the removed file. One unreadable file fails the whole family, though
  // the other three could be loaded.
  fs::remove(downloads() / "body-serif" / "BodySerif[wght].ttf");
  const std::string missing = err("font_load_for_family", {{"id", "body-serif"}}).get<std::string>();
  EXPECT_EQ(missing, "Cannot read " + (downloads() / "body-serif" / "BodySerif[wght].ttf").string() +
                         ": No such file or directory");
}

// Two catalogue entries may share an id: a download takes the first in file
// order, whether or not a manifest exists yet.
TEST_F(FontDownloadTest, ADownloadTakesTheFirstCatalogueEntryOfItsId) {
  Json entries = catalog(server_.base_url());
  // The weight axis from 200 to 800 becomes the weight "200 800" in the manifest.
  const Json first = {{"family", "Var Sans"}, {"id", "var-sans"}, {"category", "sans-serif"},
                      {"subsets", Json::array()}, {"isVariable", true},
                      {"axes", Json::array({{{"tag", "wght"}, {"min", 200}, {"max", 800}, {"default", 400}}})},
                      {"license", "OFL"}, {"version", "7"}, {"downloadUrl", server_.base_url() + "/f/VarSans.ttf"}};
  // The second entry differs in family, version and axes, so taking it, or mixing the two, would
  // change the expected entry.
  Json second = first;
  second["family"] = "Var Sans Dup";
  second["version"] = "DUP";
  second["axes"] = Json::array();
  entries.push_back(first);
  entries.push_back(second);
  write(resource_dir() / "fonts-catalog.json", entries.dump());
  server_.script("GET", "/f/VarSans.ttf", {{200, {}, "VS"}, {200, {}, "VS"}});
  const Json expected = Json::parse(
      R"({"family":"Var Sans","source":"downloaded","files":[)"
      R"({"filename":"VarSans.ttf","weight":"200 800","style":"normal","source":"downloaded"}],)"
      R"("version":"7","downloadedAt":"2025-01-01T00:00:00+00:00"})");
  // Guards the first half: with a manifest already there, both halves would test the same case.
  ASSERT_FALSE(fs::exists(manifest_path()));
  ok("font_download", {{"id", "var-sans"}, {"variant", "regular"}});
  EXPECT_EQ(ok("fonts_manifest_get")["fonts"]["var-sans"], expected) << "without a manifest";
  // Takes the family out but leaves a manifest behind for the second download.
  ok("font_delete", {{"id", "var-sans"}});
  ok("font_download", {{"id", "var-sans"}, {"variant", "regular"}});
  EXPECT_EQ(ok("fonts_manifest_get")["fonts"]["var-sans"], expected) << "with a manifest";
}

TEST(FontDownloadProgress, FullReadsAreToldEvery64KiBAndShortReadsAlways) {
  struct Case {
    std::string what;
    std::vector<uint64_t> arrivals;  // the running total after each delivery
    std::vector<uint64_t> told;
  };
  std::vector<uint64_t> full_reads;
  // Twelve full reads of 16,384 bytes reach 196,608; the last 3,392 bytes are a short read, which
  // is told at once.
  for (uint64_t total = 16'384; total < 200'000; total += 16'384) full_reads.push_back(total);
  full_reads.push_back(200'000);
  // Four full reads make one report. After the short 1,000 the count starts afresh, so the next
  // report is at 1,000 + 65,536 = 66,536, and 82,920 is only one full read later and stays untold.
  // 40,000 is two full reads and a remainder of 7,232, which counts as short.
  const Case cases[] = {
      {"200,000 bytes in full reads", full_reads, {65'536, 131'072, 196'608, 200'000}},
      // A short read first shifts every later report by its length.
      {"a short read, then full ones", {1'000, 17'384, 33'768, 50'152, 66'536, 82'920}, {1'000, 66'536}},
      {"bytes beyond one read count as several", {40'000}, {40'000}},
      {"four full reads at once", {65'536}, {65'536}},
      {"no bytes", {}, {}},
  };
  for (const Case& c : cases) {
    // The object keeps its count between calls, so each case needs its own.
    fonts::DownloadProgress progress;
    std::vector<uint64_t> told;
    for (uint64_t total : c.arrivals)
      for (uint64_t t : progress.advance(total)) told.push_back(t);
    EXPECT_EQ(told, c.told) << c.what;
  }
}

// The ending is compared without regard to case and needs its dot: "woff2" alone and an unknown
// ending fall back to font/ttf.
TEST(FontMediaTypes, ByTheEndOfTheName) {
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"a.WOFF2", "font/woff2"}, {"a.woff", "font/woff"}, {"a.Otf", "font/otf"}, {"a.ttf", "font/ttf"},
           {"a.bin", "font/ttf"}, {"woff2", "font/ttf"}})
    EXPECT_EQ(fonts::media_type_of(name), type) << name;
}

// Names from an edited manifest are joined to a folder only when plain.
TEST_F(FontDownloadTest, LoadingRefusesNamesThatLeaveTheirFolder) {
  // The first entry has a plain id and a file name that climbs out of its folder. The second has a
  // plain file name but an id that is itself a step upwards, and a downloaded family's id is the
  // name of its folder, so both parts have to be judged.
  write(manifest_path(),
        R"({"schemaVersion":1,"fonts":{)"
        R"("up":{"family":"Up","source":"bundled","files":[{"filename":"../fonts-catalog.json","weight":"400","style":"normal"}],"version":"v1"},)"
        R"("..":{"family":"Dots","source":"downloaded","files":[{"filename":"fonts-manifest.json","weight":"400","style":"normal"}],"version":"v1"}}})");
  EXPECT_EQ(err("font_load_for_family", {{"id", "up"}}), "Invalid font file name '../fonts-catalog.json'");
  EXPECT_EQ(err("font_load_for_family", {{"id", ".."}}), "Invalid font id '..'");
}

TEST_F(FontDownloadTest, OnlyWebAddressesAreFetchedAlsoAfterARedirect) {
  // The first address is a web address, so a check of the catalogue entry alone would let the file
  // address through.
  server_.script("GET", "/f/Edge.ttf", {{302, {{"Location", "file:///etc/hostname"}}, ""}});
  const std::string refused = err("font_download", {{"id", "edge"}, {"variant", "regular"}}).get<std::string>();
  EXPECT_TRUE(refused.starts_with("Download failed: ")) << refused;
  EXPECT_FALSE(fs::exists(downloads() / "edge" / "Edge.ttf"));

  server_.script("GET", "/f/missing.ttf", {{404, {}, "not here"}});
  lay_out(server_.base_url(), "/f/missing.ttf");
  EXPECT_EQ(err("font_download", {{"id", "edge"}, {"variant", "regular"}}), "Download failed: HTTP status 404");
  lay_out(server_.base_url(), "file:///etc/hostname");
  EXPECT_TRUE(err("font_download", {{"id", "edge"}, {"variant", "regular"}}).get<std::string>().starts_with("Download failed: "));
  EXPECT_FALSE(ok("fonts_manifest_get")["fonts"].contains("edge"));

  server_.script("GET", "/m/redirect", {{302, {{"Location", "file:///etc/hostname"}}, ""}});
  const std::string menu =
      err("font_menu_get", {{"id", "edge"}, {"downloadUrl", server_.base_url() + "/m/redirect"}}).get<std::string>();
  EXPECT_TRUE(menu.starts_with("Menu font download failed: ")) << menu;
  // A file left here would be served from the cache by later calls.
  EXPECT_FALSE(fs::exists(config_dir() / "font-menus" / "edge.woff2"));
}

TEST_F(FontDownloadTest, AnAddressWithoutAFileNameIsRefusedBeforeAnythingIsFetched) {
  // The file is named after the last part of the address. The first tail leaves it empty and the
  // other two are directory names, so none can name a file.
  for (const std::string tail : {"/f/", "/f/..", "/f/."}) {
    lay_out(server_.base_url(), tail);
    EXPECT_EQ(err("font_download", {{"id", "edge"}, {"variant", "regular"}}),
              "Font address has no file name: " + server_.base_url() + tail);
  }
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(FontDownloadTest, ABodyOverTheCapIsRefusedWithItsMessage) {
  EXPECT_EQ(fonts::kMaxFontBytes, 64u << 20);
  server_.script("GET", "/f/Edge.ttf", {{200, {}, std::string(1'001, 'e')}});
  server_.script("GET", "/f/PlainSans.ttf", {{200, {}, std::string(1'000, 'p')}});
  // A small cap passed to fonts::download itself spares the test a body of 64 MiB. 1,001 bytes go
  // over it by one; exactly 1,000 are accepted.
  fonts::TransferLimits limits;
  limits.max_bytes = 1'000;
  try {
    fonts::download(shell(), "edge", "regular", clock().as_clock(), limits);
    // Without this line a download that throws nothing would pass the test.
    ADD_FAILURE() << "an oversized body was taken";
  } catch (const dispatch::TextFailure& e) {
    EXPECT_STREQ(e.what(), "Download failed: the response is larger than 1000 bytes");
  }
  EXPECT_FALSE(fs::exists(downloads() / "edge" / "Edge.ttf"));
  fonts::download(shell(), "plain-sans", "regular", clock().as_clock(), limits);
  EXPECT_EQ(read(downloads() / "plain-sans" / "PlainSans.ttf").size(), 1'000u);
}

// A server whose font answer is written by the test: in pieces, and with
// something done (the clock moved) while the request is answered.
class PacedServer {
 public:
  // The port is bound before the thread starts, so base_url() is right as soon as the constructor
  // returns.
  explicit PacedServer(std::function<void(httplib::DataSink&)> body) : body_(std::move(body)) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    server_.Get("/f/PlainSans.ttf", [this](const httplib::Request&, httplib::Response& res) {
      // Chunked sending announces no length. The body function writes its pieces, then done() ends
      // the reply.
      res.set_chunked_content_provider("font/ttf", [this](size_t, httplib::DataSink& sink) {
        body_(sink);
        sink.done();
        return true;
      });
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() ends the listening loop so that join() can return; destroying a thread that is still
  // joinable would end the program.
  ~PacedServer() {
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Runs on the server's thread, so what it captures must outlive this object and be fit for use
  // from there.
  std::function<void(httplib::DataSink&)> body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A body whose first bytes come alone: the short read is told at once and
// no report comes more than 64 KiB after the one before.
TEST_F(FontDownloadTest, ReportsAreNeverMoreThan64KiBApart) {
  PacedServer paced([](httplib::DataSink& sink) {
    sink.write(std::string(1'000, 'a').data(), 1'000);
    // The pause lets the 1,000 bytes arrive alone. Sent together with the rest they could be read
    // as one piece, and the first report would come later.
    std::this_thread::sleep_for(100ms);
    const std::string rest(149'000, 'b');
    sink.write(rest.data(), rest.size());
  });
  lay_out(paced.base_url());
  take_events();
  ok("font_download", {{"id", "plain-sans"}, {"variant", "regular"}});
  const auto told = progress(take_events());
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front().first, 1'000u);
  expect_at_most_64_kib_apart(told);
  EXPECT_EQ(read(downloads() / "plain-sans" / "PlainSans.ttf").size(), 150'000u);
}

// downloadedAt is the time the file is entered into the manifest, not the
// time the command began.
TEST_F(FontDownloadTest, DownloadedAtIsReadWhenTheManifestIsWritten) {
  PacedServer paced([this](httplib::DataSink& sink) {
    // Moves the clock from the server's thread while the command waits for its bytes, so a time
    // read at the start would be 90 seconds too early.
    clock().advance_ms(90'000);  // the transfer takes a minute and a half
    sink.write("FONT", 4);
  });
  lay_out(paced.base_url());
  ok("font_download", {{"id", "plain-sans"}, {"variant", "regular"}});
  EXPECT_EQ(ok("fonts_manifest_get")["fonts"]["plain-sans"]["downloadedAt"], "2025-01-01T00:01:30+00:00");
}

// The finished body is written beside its file as "<name>.download" and
// renamed over it; a rename that fails says so and leaves no temporary file.
TEST_F(FontDownloadTest, AFailedRenameSaysSoAndRemovesTheTemporaryFile) {
  server_.script("GET", "/f/PlainSans.ttf", {{200, {}, "FONT"}});
  // Writing a file below the target's name makes that name a folder that is not empty; a file
  // cannot be renamed over it.
  write(downloads() / "plain-sans" / "PlainSans.ttf" / "occupied", "x");  // a folder stands in the way
  EXPECT_EQ(err("font_download", {{"id", "plain-sans"}, {"variant", "regular"}}), "Rename failed: Is a directory");
  EXPECT_FALSE(fs::exists(downloads() / "plain-sans" / "PlainSans.ttf.download"));

  fs::remove_all(downloads() / "plain-sans" / "PlainSans.ttf");
  // Now the folder stands at the temporary name instead, so the failure comes a step earlier, at
  // the write.
  fs::create_directories(downloads() / "plain-sans" / "PlainSans.ttf.download" / "occupied");
  const std::string refused = err("font_download", {{"id", "plain-sans"}, {"variant", "regular"}}).get<std::string>();
  EXPECT_EQ(refused, "Write failed: Is a directory");
}

// A link at "<file>.download" got the font written into its target and the
// font file became that link; a FIFO there held the download for good; an
// empty folder there was removed. The temporary file is made new, and a
// folder is refused and left alone.
TEST_F(FontDownloadTest, WhatStandsAtTheTemporaryNameIsNeverWrittenThrough) {
  using testing::Planted;
  const fs::path folder = downloads() / "plain-sans";
  for (Planted kind : {Planted::Link, Planted::Fifo}) {
    SCOPED_TRACE(testing::planted_name(kind));
    server_.script("GET", "/f/PlainSans.ttf", {{200, {}, "FONT"}});
    fs::remove_all(folder);
    fs::create_directories(folder);
    testing::PlantedFile planted(kind, folder / "PlainSans.ttf.download", root() / "victim");
    ok("font_download", {{"id", "plain-sans"}, {"variant", "regular"}});
    EXPECT_TRUE(planted.untouched());
    EXPECT_TRUE(testing::is_plain_file(folder / "PlainSans.ttf"));
    EXPECT_EQ(read(folder / "PlainSans.ttf"), "FONT");
    // symlink_status looks at the link itself; following it could miss a link whose target is
    // gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "PlainSans.ttf.download")));
  }
  server_.script("GET", "/f/PlainSans.ttf", {{200, {}, "FONT"}});
  fs::remove_all(folder);
  // This folder is empty, unlike the one in the test before, so a plain remove would succeed on
  // it.
  fs::create_directories(folder / "PlainSans.ttf.download");
  EXPECT_EQ(err("font_download", {{"id", "plain-sans"}, {"variant", "regular"}}), "Write failed: Is a directory");
  EXPECT_TRUE(fs::is_directory(folder / "PlainSans.ttf.download"));
}

// Downloads on worker threads and a delete from the shell's thread update
// one manifest: none of their changes is lost.
TEST_F(FontDownloadTest, OverlappingUpdatesKeepEveryChange) {
  // The 50 ms delay makes the four transfers overlap, so their manifest updates fall close
  // together.
  for (const char* path : {"/f/PlainSans.ttf", "/f/PlainSans-Bold.otf", "/f/BodySerif-Italic.WOFF2", "/f/Edge.ttf"})
    server_.script("GET", path, {{200, {}, std::string(20'000, 'x'), 50ms}});
  std::vector<std::thread> threads;
  std::vector<std::pair<std::string, std::string>> jobs = {
      {"plain-sans", "regular"}, {"plain-sans", "bold"}, {"body-serif", "italic"}, {"edge", "regular"}};
  // The thread copies id and variant. Its answer is dropped, so a failed download shows up only in
  // the counts below.
  for (const auto& [id, variant] : jobs)
    threads.emplace_back([this, id = id, variant = variant] { call("font_download", {{"id", id}, {"variant", variant}}); });
  for (auto& t : threads) t.join();
  const Json fonts = ok("fonts_manifest_get")["fonts"];
  EXPECT_EQ(fonts["plain-sans"]["files"].size(), 2u);
  EXPECT_EQ(fonts["body-serif"]["files"].size(), 3u);
  EXPECT_EQ(fonts["edge"]["files"].size(), 1u);
}

TEST_F(FontDownloadTest, AMenuFontIsFetchedOnceAndCached) {
  // The reply's content type is not used: the data address says font/woff2 regardless.
  server_.script("GET", "/m/plain.woff2", {{200, {{"Content-Type", "application/octet-stream"}}, "MENU"}});
  const std::string expected = "data:font/woff2;base64," + base64_encode("MENU");
  EXPECT_EQ(ok("font_menu_get", {{"id", "plain-sans"}, {"downloadUrl", server_.base_url() + "/m/plain.woff2"}}), expected);
  // The cache is keyed by id alone, so a different address still gives the stored bytes and makes
  // no request.
  EXPECT_EQ(ok("font_menu_get", {{"id", "plain-sans"}, {"downloadUrl", server_.base_url() + "/m/other.woff2"}}), expected);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(read(config_dir() / "font-menus" / "plain-sans.woff2"), "MENU");

  // The id becomes a file name in the cache folder, so an empty one, a step upwards and both kinds
  // of separator are refused before a request is made.
  for (const char* id : {"", "..", "a/b", "a\\b"})
    EXPECT_EQ(err("font_menu_get", {{"id", id}, {"downloadUrl", server_.base_url() + "/m/plain.woff2"}}),
              "Invalid menu font id '" + std::string(id) + "'");
  server_.script("GET", "/m/none.woff2", {{404, {}, ""}});
  EXPECT_EQ(err("font_menu_get", {{"id", "none"}, {"downloadUrl", server_.base_url() + "/m/none.woff2"}}),
            "Menu font download failed: HTTP status 404");
  // One request for the first menu font and one for the 404; the refused ids made none.
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace mosk::testing
