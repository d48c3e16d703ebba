/*
 * Exercises the updater from the signature check up to a whole update check against an HTTP server
 * on a loopback port. The first tests hand signatures, keys and manifest text straight to the
 * verifier and the parsers, with keys made by TestSigner. The later ones share a fixture whose
 * server thread serves whatever manifest publish() stored last, so a test publishes first and then
 * runs the check with settings that hold a signer's public key. Refusals are expected as
 * UpdateError.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "updater/error.h"
#include "updater/http_fetch.h"
#include "updater/minisign.h"
#include "updater/test_signer.h"
#include "updater/update_check.h"

namespace mosk::updater {
namespace {

using testing::TestSigner;

TEST(Minisign, AcceptsBothSignatureFormsAndRefusesAnyChange) {
  TestSigner signer;
  const std::string data = "installer bytes \x01\x02\x03";
  MinisignPublicKey key = parse_public_key(signer.public_key_setting());

  // Success returns the trusted comment, so a caller gets that text only together with a good
  // signature.
  EXPECT_EQ(verify_signature(key, signer.sign(data), data), "timestamp:1765929600\tfile:mosk.AppImage");
  EXPECT_NO_THROW(verify_signature(key, signer.sign(data, true), data));

  EXPECT_THROW(verify_signature(key, signer.sign(data), data + "x"), UpdateError);
  EXPECT_THROW(verify_signature(key, signer.sign(data, true), "other"), UpdateError);

  TestSigner other;  // a different key and key id
  EXPECT_THROW(verify_signature(parse_public_key(other.public_key_setting()), signer.sign(data), data), UpdateError);
  // With different ids the refusal could come from comparing ids alone. Under one id only the
  // signature itself can tell the two keys apart.
  other.set_key_id(signer.key_id());  // a different key under the same id
  EXPECT_THROW(verify_signature(parse_public_key(other.public_key_setting()), signer.sign(data), data), UpdateError);
}

TEST(Minisign, RefusesATamperedTrustedCommentOrMalformedInput) {
  TestSigner signer;
  MinisignPublicKey key = parse_public_key(signer.public_key_setting());
  std::string file = *base64_decode(signer.sign("data"));
  // Only the case of one letter in the trusted comment changes, and the data's own signature stays
  // good. The refusal therefore has to come from the second signature, which covers the comment.
  size_t at = file.find("timestamp:");
  file[at] = 'T';
  EXPECT_THROW(verify_signature(key, base64_encode(file), "data"), UpdateError);
  EXPECT_THROW(verify_signature(key, "not base64!", "data"), UpdateError);
  EXPECT_THROW(verify_signature(key, base64_encode("untrusted comment: x\n"), "data"), UpdateError);
  EXPECT_THROW(parse_public_key("AAAA"), UpdateError);
  // The key line decodes to two bytes, far too short for a key, though the layout around it is
  // right.
  EXPECT_THROW(parse_public_key(base64_encode("untrusted comment: k\nRWQ=\n")), UpdateError);
}

TEST(ReleaseManifest, ReadsTheUpdaterFields) {
  auto m = parse_manifest(R"({"version":"0.8.0","notes":"n","pub_date":"2026-12-01T00:00:00Z",
      "platforms":{"linux-x86_64":{"url":"https://h/a","signature":"c2ln"}}})");
  EXPECT_EQ(m.version, "0.8.0");
  EXPECT_EQ(m.notes, "n");
  EXPECT_EQ(m.platforms.at("linux-x86_64").url, "https://h/a");
  EXPECT_THROW(parse_manifest("[]"), UpdateError);
  EXPECT_THROW(parse_manifest(R"({"version":"eight"})"), UpdateError);
  // An entry without a signature fails while parsing, before anyone asks for that platform.
  EXPECT_THROW(parse_manifest(R"({"version":"0.8.0","platforms":{"x":{"url":"u"}}})"), UpdateError);
  EXPECT_THROW(parse_manifest("{"), UpdateError);
}

// Serves a release manifest and an installer on the loopback interface.
class UpdateServer : public ::testing::Test {
 protected:
  // Binding and registering the routes come before the thread starts, so the port is known and the
  // routes are complete once requests arrive.
  void SetUp() override {
    installer_.assign(100000, 'i');
    installer_ += "end";
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The handler reads manifest_ at request time, which lets publish() run after SetUp. There is
    // no lock, so publish() must be called between checks and not during one.
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/mosk.AppImage", [this](const httplib::Request&, httplib::Response& res) {
      ++installer_downloads_;
      res.set_content(installer_, "application/octet-stream");
    });
    server_.Get("/moved.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    server_.Get("/missing.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    // The thread stays in listen_after_bind() until stop(), so joining first would wait forever.
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The URL names the fixture's real installer whatever the signature is, so a test can pair good
  // bytes with a wrong signature.
  void publish(const std::string& version, const std::string& signature) {
    manifest_ = Json{{"version", version},
                     {"notes", "Faster plans"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", base() + "/mosk.AppImage"}, {"signature", signature}}}}}}
                    .dump();
  }

  config::UpdaterSettings settings(const TestSigner& key) const {
    return {{base() + "/latest.json"}, key.public_key_setting()};
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string manifest_;
  std::string installer_;
  std::atomic<int> installer_downloads_{0};
};

TEST_F(UpdateServer, ReportsANewerSignedRelease) {
  TestSigner signer;
  for (bool prehashed : {false, true}) {
    publish("0.8.0", signer.sign(installer_, prehashed));
    UpdateCheck c = check_for_update(settings(signer), "0.7.3", "linux-x86_64");
    EXPECT_TRUE(c.available);
    EXPECT_EQ(c.version, "0.8.0");
    EXPECT_EQ(c.notes, "Faster plans");
    EXPECT_EQ(c.url, base() + "/mosk.AppImage");
  }
}

TEST_F(UpdateServer, RefusesAReleaseWhoseSignatureOrKeyDiffers) {
  TestSigner signer, stranger;
  // The signature is well formed and by the right key, but over other bytes. Refusing it takes the
  // installer's content, so the check has to download it.
  publish("0.8.0", signer.sign(installer_ + "tampered"));
  EXPECT_THROW(check_for_update(settings(signer), "0.7.3", "linux-x86_64"), UpdateError);
  publish("0.8.0", stranger.sign(installer_));
  EXPECT_THROW(check_for_update(settings(signer), "0.7.3", "linux-x86_64"), UpdateError);
  // Here the release is consistent in itself and only the configured key is wrong.
  publish("0.8.0", signer.sign(installer_));
  EXPECT_THROW(check_for_update(settings(stranger), "0.7.3", "linux-x86_64"), UpdateError);
}

TEST_F(UpdateServer, SameOrOlderVersionIsNoUpdateAndDownloadsNothing) {
  TestSigner signer;
  // A pre-release sorts below its release, so 0.7.3-rc.1 is older than 0.7.3. The published
  // version is still reported.
  for (const char* v : {"0.7.3", "0.7.2", "0.7.3-rc.1"}) {
    publish(v, signer.sign(installer_));
    UpdateCheck c = check_for_update(settings(signer), "0.7.3", "linux-x86_64");
    EXPECT_FALSE(c.available) << v;
    EXPECT_EQ(c.version, v);
  }
  // The handler counts on a server thread, hence the atomic. Zero shows that all three checks
  // stopped at the manifest.
  EXPECT_EQ(installer_downloads_, 0);
}

TEST_F(UpdateServer, MissingPlatformIsAnError) {
  TestSigner signer;
  publish("0.8.0", signer.sign(installer_));
  EXPECT_THROW(check_for_update(settings(signer), "0.7.3", "linux-riscv64"), UpdateError);
}

TEST_F(UpdateServer, FallsThroughFailingEndpointsAndRefusesNonHttpRedirects) {
  TestSigner signer;
  publish("0.8.0", signer.sign(installer_));
  // The first endpoint answers 404 and the second redirects to a file address; neither may end the
  // search before the third.
  config::UpdaterSettings s{{base() + "/missing.json", base() + "/moved.json", base() + "/latest.json"},
                            signer.public_key_setting()};
  EXPECT_TRUE(check_for_update(s, "0.7.3", "linux-x86_64").available);

  EXPECT_THROW(http_get(base() + "/moved.json"), UpdateError);
  EXPECT_THROW(http_get("file:///etc/hostname"), UpdateError);
  EXPECT_THROW(http_get(base() + "/mosk.AppImage", FetchOptions{1000, 10}), UpdateError);
  s.endpoints = {base() + "/missing.json"};
  EXPECT_THROW(check_for_update(s, "0.7.3", "linux-x86_64"), UpdateError);
}

}  // namespace
}  // namespace mosk::updater
