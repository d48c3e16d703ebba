// The cloud cut-out against a scripted service on loopback
// (MOSK_CLOUD_CUTOUT_URL), with the key in a file credential store of the
// test's own configuration folder.
#include "images/cutout/cloud.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/keychain.h"
#include "db/sqlite.h"
#include "images/codec.h"
#include "images/image_fixtures.h"
#include "platform/credentials.h"
#include "settings/settings.h"
#include "support/fake_backend.h"
#include "support/harness.h"
#include "support/scoped_env.h"
#include "util/ids.h"

namespace mosk::cutout {
namespace images_cutout_cloud_test {

using namespace std::chrono_literals;
using mosk::testing::Emitted;
using mosk::testing::ScriptedReply;

constexpr const char* kSegment = "/v1/segment";
// 20 MiB, 20 × 1048576: a reply body of exactly this size is still stored, one byte more is
// refused.
constexpr size_t kLimit = 20'971'520;

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// A PNG of w × h pixels made exactly `total` bytes long with private
// ancillary chunks before IEND, each small enough for any PNG reader.
std::string png_of_size(uint32_t w, uint32_t h, size_t total) {
  std::string png = images::testing::png_of_rgb(images::testing::plain_rgb(w, h, 40, 90, 200), w, h);
  // IEND is the last 12 bytes: a zero length, the type and the checksum. It is taken off here and
  // put back last, as a PNG must end with it.
  const std::string iend = png.substr(png.size() - 12);
  png.resize(png.size() - 12);
  // The chunks must fill this gap exactly. Each takes 12 bytes besides its data, so total has to
  // equal the plain PNG's size or exceed it by 12 or more; a smaller total would wrap these
  // unsigned sums.
  size_t need = total - png.size() - iend.size();
  constexpr size_t kChunk = 1 << 20;
  // Rounds up, so that no chunk holds more than kChunk bytes of data.
  const size_t chunks = (need + kChunk + 11) / (kChunk + 12);
  for (size_t i = 0; i < chunks; ++i) {
    // Shares what is left evenly among the chunks still to come, and the last one takes the
    // remainder. With 100 bytes and three chunks the data sizes would be 21, 21 and 22, and with
    // 12 bytes more for each they add up to 100.
    const size_t data = (need - 12 * (chunks - i)) / (chunks - i);
    std::string chunk = "paDd" + std::string(data, 'x');
    put_be32(png, static_cast<uint32_t>(data));
    png += chunk;
    put_be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
    need -= data + 12;
  }
  png += iend;
  return png;
}

std::string png(uint32_t w, uint32_t h) {
  return images::testing::png_of_rgb(images::testing::plain_rgb(w, h, 40, 90, 200), w, h);
}

std::string jpeg(uint32_t w, uint32_t h) {
  auto rgb = images::testing::plain_rgb(w, h, 200, 120, 30);
  auto bytes = images::encode_jpeg_rgb(rgb.data(), w, h, 90);
  return std::string(bytes.begin(), bytes.end());
}

ScriptedReply png_reply(std::string body) { return ScriptedReply{200, {{"Content-Type", "image/png"}}, std::move(body)}; }

// Points the client at a fake backend and the credentials at a file store in the test's own
// folder, with a seeded project open. A test stores a key, scripts the replies, runs
// image_request_cloud_cutout and then looks at the rows, the events and the requests that arrived.
class CloudCutout : public mosk::testing::HarnessTest {
 protected:
  void SetUp() override {
    previous_ = platform::install_credentials(platform::file_credential_store(config_dir()));
    path_ = open_seeded();
  }
  // The installed store would outlive the test, so the previous one has to come back before the
  // next test.
  void TearDown() override { platform::install_credentials(previous_); }

  void set_key(const std::string& key) { ASSERT_TRUE(platform::keychain_set(settings::kCloudCutoutApiKeyEntry, key)); }
  // A single scripted reply also serves later requests, which tests that send two after one call
  // depend on.
  void reply_with(std::vector<ScriptedReply> replies) { backend_.script("POST", kSegment, std::move(replies)); }
  size_t requests() const { return backend_.count("POST", kSegment); }
  Json request(const std::string& hash) { return Json{{"hash", hash}}; }

  // The original's columns that carry its preference.
  std::vector<std::string> preference_of(const std::string& hash) {
    // IFNULL turns a missing reason into the text NULL, which tells it from an empty string. No
    // row at all gives an empty vector.
    auto r = build().select("SELECT render_preference, cutout_forced, IFNULL(cutout_skip_reason, 'NULL') FROM images "
                            "WHERE hash = '" + hash + "'");
    return r.empty() ? std::vector<std::string>{} : r[0];
  }
  std::vector<std::vector<std::string>> cloud_rows(const std::string& parent) {
    return build().select("SELECT hash, mime, width, height, kind, cutout_method, created_at, length(bytes) FROM images "
                          "WHERE parent_hash = '" + parent + "' AND cutout_method = 'cloud-photoroom'");
  }
  std::vector<Emitted> ready_events() {
    // Reading events() leaves them in place, so the list grows over a test until take_events
    // clears it.
    std::vector<Emitted> out;
    for (auto& e : events())
      if (e.event == "image:cutout-ready") out.push_back(e);
    return out;
  }

  mosk::testing::FakeBackend backend_;
  // Its initialiser reads backend_, so it must stay declared after it; being destroyed first, it
  // also stops naming the backend before that is gone.
  mosk::testing::ScopedEnv url_{"MOSK_CLOUD_CUTOUT_URL", backend_.base_url()};
  std::shared_ptr<platform::CredentialStore> previous_;
  std::string path_;
};

TEST_F(CloudCutout, ABlankOrMissingKeyStopsBeforeTheProjectAndTheNetwork) {
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  reply_with({png_reply(png(8, 8))});
  // None at all; blank in the store; blank in an older file's member.
  EXPECT_EQ(err("image_request_cloud_cutout", request(h)), "Photoroom API key not set — open Settings to add one.");
  // The last value is a tab, an ideographic space and a no-break space: blank is judged by Unicode
  // white space, not only ASCII.
  for (const char* blank : {"", "   ", "\t\u3000\u00a0"}) {
    set_key(blank);
    EXPECT_EQ(err("image_request_cloud_cutout", request(h)), "Photoroom API key not set — open Settings to add one.")
        << blank;
  }
  platform::keychain_delete(settings::kCloudCutoutApiKeyEntry);
  mosk::testing::write_bytes((config_dir() / "settings.json").string(), R"({"cloud_cutout_api_key": "   "})");
  EXPECT_EQ(err("image_request_cloud_cutout", request(h)), "Photoroom API key not set — open Settings to add one.");
  // Even with no project open.
  states().app.value.reset();
  // The key is checked first: otherwise the message would be about the closed project.
  EXPECT_EQ(err("image_request_cloud_cutout", request(h)), "Photoroom API key not set — open Settings to add one.");
  EXPECT_EQ(requests(), 0u);
  // The lower layer has a check of its own, with its own text, for callers that bypass the
  // command.
  EXPECT_EQ(cutout::cloud::segment("  ", "x", "image/png").error().text(), "Photoroom API key not configured");
}

TEST_F(CloudCutout, TheRequestIsFormedByteForByte) {
  set_key("sk-test-1");
  reply_with({png_reply(png(4, 4))});
  struct Case {
    std::string bytes, mime;
  };
  const auto webp = images::testing::webp_lossless(images::testing::pattern_rgba(16, 12, false), 16, 12);
  const Case cases[] = {{jpeg(16, 12), "image/jpeg"}, {std::string(webp.begin(), webp.end()), "image/webp"}};
  for (const Case& c : cases) {
    const std::string h = build().image(c.bytes, c.mime, 16, 12);
    ASSERT_TRUE(ok("image_request_cloud_cutout", request(h)).is_null()) << c.mime;
    const mosk::testing::LoggedRequest sent = backend_.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, kSegment);
    // Only these three headers are compared, in the order they were sent; others, such as those
    // the HTTP layer needs, are left out.
    http::Headers ours;
    for (const http::Header& hd : sent.headers)
      if (hd.name == "x-api-key" || hd.name == "Content-Type" || hd.name == "Accept") ours.push_back(hd);
    EXPECT_EQ(ours, (http::Headers{{"x-api-key", "sk-test-1"},
                                   {"Content-Type", "multipart/form-data; boundary=----GwdyMgeisiSakbrspmSwkq2037"},
                                   {"Accept", "image/png"}}));
    EXPECT_EQ(http::header_value(sent.headers, "User-Agent"), std::nullopt);
    // A delimiter line is two dashes and the boundary, which itself begins with four, hence six
    // here. The 121 fixed bytes are 34 for this line, 69 for the disposition and 18 around the
    // type.
    const std::string head = "------GwdyMgeisiSakbrspmSwkq2037\r\n"
                             "Content-Disposition: form-data; name=\"image_file\"; filename=\"image\"\r\n"
                             "Content-Type: " + c.mime + "\r\n\r\n";
    const std::string tail = "\r\n------GwdyMgeisiSakbrspmSwkq2037--\r\n";
    EXPECT_EQ(head.size(), 121 + c.mime.size());
    EXPECT_EQ(tail.size(), 38u);
    EXPECT_EQ(sent.body, head + c.bytes + tail);
    EXPECT_EQ(cloud::request_body(c.mime, c.bytes), sent.body);
  }
}

// A peer that takes one request as raw bytes and answers it with a PNG:
// what the client put on the wire, before any server trims it.
class RawPeer {
 public:
  // Port 0 lets the system choose a free port, and getsockname reads it back. The socket listens
  // before the thread starts, so a client may connect at once and wait in the queue until accept
  // runs.
  explicit RawPeer(std::string reply_body) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("raw peer: no socket");
    port_ = ntohs(addr.sin_port);
    served_ = std::async(std::launch::async, [this, body = std::move(reply_body)] { return serve(body); });
  }
  ~RawPeer() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits for the exchange to end. A future hands over its value once, so call this once.
  std::string received() { return served_.get(); }

 private:
  std::string serve(const std::string& body) {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return {};
    std::string got;
    char buf[65536];
    for (;;) {
      // A read may end anywhere, so the whole text is searched again after each one. The loop
      // stops when the four bytes of the blank line and the announced body are in; answering and
      // closing with data still unread could reset the connection and lose the reply.
      const size_t end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = got.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        if (got.size() >= end + 4 + length) break;
      }
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    // The send uses MSG_NOSIGNAL so that a client that has already hung up gives an error and not
    // a SIGPIPE that ends the test program.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
    return got;
  }

  int fd_ = -1;
  int port_ = 0;
  std::future<std::string> served_;
};

TEST_F(CloudCutout, AKeyWithSpacesAroundItIsSentWithThem) {
  set_key(" k ");
  RawPeer peer(png(3, 3));
  mosk::testing::ScopedEnv url("MOSK_CLOUD_CUTOUT_URL", peer.url());
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  ASSERT_TRUE(ok("image_request_cloud_cutout", request(h)).is_null());
  const std::string wire = peer.received();
  // The first space after the colon is the usual separator, the second belongs to the key, as does
  // the one before the line end.
  EXPECT_NE(wire.find("\r\nx-api-key:  k \r\n"), std::string::npos) << wire.substr(0, 400);
}

TEST_F(CloudCutout, WithoutAnOriginalNothingIsSent) {
  set_key("sk-test-1");
  reply_with({png_reply(png(4, 4))});
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  const std::string cut = build().cutout(h, "on-device-png");
  const std::string unknown(64, 'a');
  EXPECT_EQ(err("image_request_cloud_cutout", request(unknown)),
            "load original aaaaaaaa: sqlite error: Query returned no rows");
  // A cut-out's key is no original either; a short key is quoted whole.
  EXPECT_EQ(err("image_request_cloud_cutout", request(cut)),
            "load original " + cut.substr(0, 8) + ": sqlite error: Query returned no rows");
  EXPECT_EQ(err("image_request_cloud_cutout", request("abc")), "load original abc: sqlite error: Query returned no rows");
  // The hash is shortened by characters: of nine é eight are left, which are 16 bytes. Cutting at
  // 8 bytes would leave four.
  EXPECT_EQ(err("image_request_cloud_cutout", request("ééééééééé")),
            "load original éééééééé: sqlite error: Query returned no rows");
  states().app.value.reset();
  EXPECT_EQ(err("image_request_cloud_cutout", request(h)),
            "load original " + h.substr(0, 8) + ": no project is currently open");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(CloudCutout, RepliesThatAreNotAUsablePngStoreNothing) {
  set_key("sk-test-1");
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  // A successful cut-out sets the preference to auto, so starting from original makes a stray
  // write visible.
  build().sql("UPDATE images SET render_preference = 'original' WHERE hash = ?1", h);
  const std::string html = "<!doctype html><title>Proxy</title><p>Sign in to continue</p>";
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string message;  // exact, or a prefix when it ends in "…"
    std::chrono::milliseconds limit{0};
  };
  // The two oversized replies give the same figure, the limit plus one, so it does not tell the
  // size of the body. A 200 reply is judged by its bytes and not by its Content-Type: a JPEG
  // labelled image/png is refused.
  const Case cases[] = {
      {"one byte over the limit", png_reply(png_of_size(2, 2, kLimit + 1)),
       "Cloud cutout failed: response too large: 20971521 bytes"},
      {"far over the limit", png_reply(std::string(kLimit + 5000, 'p')),
       "Cloud cutout failed: response too large: 20971521 bytes"},
      {"payment required", {402, {{"Content-Type", "text/plain"}}, "no credits"},
       "Cloud cutout failed: Photoroom API error 402: no credits"},
      {"error body not UTF-8", {500, {}, "\xff\xfe broken"}, "Cloud cutout failed: Photoroom API error 500: <unreadable>"},
      {"a proxy's page", {200, {{"Content-Type", "text/html"}}, html},
       "Cloud cutout failed: invalid PNG reply: unrecognised image format"},
      {"an empty body", png_reply(""), "Cloud cutout failed: invalid PNG reply: no image data"},
      {"a JPEG", png_reply(jpeg(4, 4)), "Cloud cutout failed: invalid PNG reply: a JPEG image, not a PNG"},
      {"a PNG cut in half", png_reply(png(64, 64).substr(0, 60)), "Cloud cutout failed: invalid PNG reply: cannot decode PNG: …"},
      {"a body cut short", {200, {{"Content-Type", "image/png"}}, png(64, 64), 0ms, true},
       "Cloud cutout failed: I/O error: …"},
      {"silence past the limit", {200, {}, png(4, 4), 1500ms}, "Cloud cutout failed: network error: …", 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply_with({c.reply});
    // Lives for one pass of the loop, so the short limit does not reach the next case. 300 ms runs
    // out well before the reply's delay of 1500 ms.
    std::optional<cloud::ScopedTimeLimit> limit;
    if (c.limit.count() > 0) limit.emplace(c.limit);
    const Json answer = err("image_request_cloud_cutout", request(h));
    ASSERT_TRUE(answer.is_string()) << answer.dump();
    const std::string text = answer.get<std::string>();
    if (c.message.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so its size is measured rather than taken as one.
      const std::string prefix = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_TRUE(text.starts_with(prefix) && text.size() > prefix.size()) << text;
    } else {
      EXPECT_EQ(text, c.message);
    }
    EXPECT_TRUE(cloud_rows(h).empty());
    EXPECT_EQ(preference_of(h), (std::vector<std::string>{"original", "0", "NULL"}));
  }
  EXPECT_TRUE(ready_events().empty());
  EXPECT_EQ(ok("image_cutout_for", request(h)), Json());
}

// The row takes the original's width and height, whatever size the
// service's PNG has.
TEST_F(CloudCutout, AReplyOfExactlyTheLimitIsStoredAtTheOriginalsSize) {
  set_key("sk-test-1");
  // The file is 8 × 8, the row says 640 × 480 and the reply is 9 × 7, so the stored size shows
  // which of the three was used.
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 640, 480);
  const std::string body = png_of_size(9, 7, kLimit);
  ASSERT_EQ(body.size(), kLimit);
  reply_with({png_reply(body)});
  // The time is stored with three decimals and a numeric offset: .5Z becomes .500+00:00.
  clock().set("2025-03-04T05:06:07.5Z");
  ASSERT_TRUE(ok("image_request_cloud_cutout", request(h)).is_null());
  EXPECT_EQ(cloud_rows(h), (std::vector<std::vector<std::string>>{{sha256_hex(body), "image/png", "640", "480", "cutout",
                                                                   "cloud-photoroom", "2025-03-04T05:06:07.500+00:00",
                                                                   std::to_string(kLimit)}}));
}

TEST_F(CloudCutout, ACloudCutoutIsShownInPlaceOfEverythingElse) {
  set_key("sk-test-1");
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  build().sql("UPDATE images SET render_preference = 'original', cutout_skip_reason = 'busy-border' WHERE hash = ?1",
              h);
  // An on-device cut-out made later than anything the service returns.
  build().cutout(h, "on-device-png", "u2net-v1", "2099-01-01T00:00:00+00:00");
  const std::string body = png(6, 5);
  const std::string cut = sha256_hex(body);
  reply_with({png_reply(body)});

  ASSERT_TRUE(ok("image_request_cloud_cutout", request(h)).is_null());
  // The choice is stored as auto plus the forced flag, while image_render_info reports the two
  // together as cutout.
  EXPECT_EQ(preference_of(h), (std::vector<std::string>{"auto", "1", "NULL"}));
  EXPECT_EQ(ok("image_render_info", request(h)),
            (Json{{"has_cutout", true}, {"preference", "cutout"}, {"shows_cutout", true}, {"skip_reason", nullptr}}));
  // The cloud row wins by its method: the on-device one is dated 2099 and would win by date.
  EXPECT_EQ(ok("image_cutout_for", request(h)), (Json{{"hash", cut}, {"method", "cloud-photoroom"}}));
  const Emitted ready{"image:cutout-ready", {{"originalHash", h}, {"cutoutHash", cut}}};
  EXPECT_EQ(ready_events(), std::vector<Emitted>{ready});
  for (auto& e : events()) EXPECT_NE(e.event, "image:render-preference-changed");

  // The same bytes again: one row, a second event.
  ASSERT_TRUE(ok("image_request_cloud_cutout", request(h)).is_null());
  EXPECT_EQ(cloud_rows(h).size(), 1u);
  EXPECT_EQ(ready_events(), (std::vector<Emitted>{ready, ready}));
  EXPECT_EQ(requests(), 2u);
}

// The lock is not held during the exchange: a project opened meanwhile must
// get neither the row nor the preference, and the one loaded from neither.
TEST_F(CloudCutout, AProjectSwitchedDuringTheExchangeGetsNothing) {
  set_key("sk-test-1");
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  build().sql("UPDATE images SET render_preference = 'original' WHERE hash = ?1", h);
  ScriptedReply slow = png_reply(png(6, 5));
  // Keeps the exchange open long enough for the project to be switched below.
  slow.delay = 800ms;
  reply_with({slow});

  auto answer = std::async(std::launch::async, [&] { return call("image_request_cloud_cutout", request(h)); });
  // Once the request has arrived the original has been loaded and the command is waiting for the
  // reply. The deadline keeps a command that never sends from hanging the test here.
  for (auto deadline = std::chrono::steady_clock::now() + 5s; requests() == 0 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(requests(), 1u);
  {
    // Were the command still holding this lock, the switch would have to wait until the exchange
    // was over.
    std::lock_guard lock(states().app.mutex);
    states().app.value.reset();  // the project is closed...
  }
  open_seeded("other.mosk");  // ...and another one opened
  // The same original in the other file: the most a wrong write could hit.
  build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  const mosk::testing::Answer a = answer.get();
  EXPECT_FALSE(a.ok);
  // The project the command started with is gone, and the one open now is not taken in its place,
  // so it reports that none is open.
  EXPECT_EQ(a.value, "store cloud cutout: no project is currently open");
  EXPECT_TRUE(ready_events().empty());

  EXPECT_TRUE(cloud_rows(h).empty());
  EXPECT_EQ(preference_of(h), (std::vector<std::string>{"auto", "0", "NULL"}));
  db::Connection first = db::Connection::open(path_);
  EXPECT_EQ(first.query_int("SELECT COUNT(*) FROM images WHERE kind = 'cutout'"), 0);
  EXPECT_EQ(first.query_text("SELECT render_preference FROM images WHERE hash = ?1", h), "original");
}

// The key set through the settings: never in the file, hidden from the
// interface, and given to the request as it is.
TEST_F(CloudCutout, TheKeySetInTheSettingsReachesOnlyTheRequest) {
  const std::string h = build().image(jpeg(8, 8), "image/jpeg", 8, 8);
  reply_with({png_reply(png(4, 4))});
  ASSERT_TRUE(ok("settings_set", {{"key", "theme"}, {"value", "\"dark\""}}).is_null());
  ASSERT_TRUE(ok("settings_set", {{"key", "cloud_cutout_api_key"}, {"value", "\"sk-from-settings\""}}).is_null());
  const std::string file = mosk::testing::read_bytes((config_dir() / "settings.json").string());
  EXPECT_EQ(file, "{\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(ok("settings_get", {{"key", "cloud_cutout_api_key"}}), "\"********\"");
  // Code inside the program gets the real key; the command for the interface masks it.
  EXPECT_EQ(settings::get_string(shell(), "cloud_cutout_api_key"), "sk-from-settings");
  for (auto& e : events()) {
    if (e.event == "settings:changed" && e.payload["key"] == "cloud_cutout_api_key") {
      EXPECT_EQ(e.payload["value"], "********");
    }
  }
  for (auto& e : events()) EXPECT_EQ(e.payload.dump().find("sk-from-settings"), std::string::npos) << e.event;

  ASSERT_TRUE(ok("image_request_cloud_cutout", request(h)).is_null());
  EXPECT_EQ(http::header_value(backend_.requests().back().headers, "x-api-key"), "sk-from-settings");

  // Clears the earlier events so that the comparison below sees only the one from the removal.
  take_events();
  ASSERT_TRUE(ok("settings_set", {{"key", "cloud_cutout_api_key"}, {"value", "null"}}).is_null());
  // An unset key reads as null, not as the mask, so the interface can tell the two apart.
  EXPECT_EQ(ok("settings_get", {{"key", "cloud_cutout_api_key"}}), "null");
  EXPECT_EQ(events(), (std::vector<Emitted>{{"settings:changed", {{"key", "cloud_cutout_api_key"}, {"value", nullptr}}}}));
  EXPECT_EQ(err("image_request_cloud_cutout", request(h)), "Photoroom API key not set — open Settings to add one.");
}

}  // namespace
}  // namespace mosk::cutout
