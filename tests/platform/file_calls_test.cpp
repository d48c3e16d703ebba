// A file sent as a data URL through either bridge (the JSON-lines bridge,
// the loopback HTTP bridge) is stored byte for byte, whatever pieces its
// text arrived in; a payload that is no strict base64 is refused in the
// words it always was, and nothing is stored.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "json/text_reader.h"
#include "platform/http_bridge.h"
#include "support/answers.h"
#include "support/harness.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::testing {
namespace platform_file_calls_test {

// Bytes that do not compress, `n` of them.
std::string file_of(size_t n) {
  std::string out(n, '\0');
  uint64_t seed = 99;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    out[i] = static_cast<char>(seed >> 56);
  }
  return out;
}

class FileCalls : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    http_ = std::make_unique<platform::HttpBridge>(assets_, dispatcher().bridge_invoke(), "file-token");
    port_ = http_->bind(0);
    serving_ = std::thread([this] { http_->serve(); });
  }
  void TearDown() override {
    http_->stop();
    serving_.join();
  }

  // The answer of a call whose arguments are `args` (JSON text), through
  // the bridge named.
  Answer call_through(const std::string& bridge_name, const std::string& command, const std::string& args) {
    Json answer;
    if (bridge_name == "lines") {
      const auto lines = bridge({R"({"id":1,"cmd":")" + command + R"(","args":)" + args + "}"});
      for (const auto& line : lines)
        if (line.starts_with(R"({"id":1,)")) answer = Json::parse(line);
    } else {
      httplib::Client c("127.0.0.1", port_);
      c.set_read_timeout(60, 0);
      c.set_write_timeout(60, 0);
      auto res = c.Post("/invoke/" + command, {{"Authorization", "Bearer file-token"}}, args, "application/json");
      if (res) answer = Json::parse(res->body);
    }
    if (answer.contains("ok")) return {true, answer["ok"]};
    return {false, answer.value("err", Json("no answer"))};
  }

  std::string stored_bytes(const std::string& hash) {
    return state::with_conn(states().app, [&](db::Connection& c) {
      auto st = c.prepare("SELECT bytes FROM images WHERE hash = ?1");
      st.bind(1, hash);
      if (!st.step()) return std::string("no row");
      const std::vector<uint8_t> blob = st.get_blob(0);
      return std::string(blob.begin(), blob.end());
    });
  }
  std::string images() { return build().select("SELECT count(*) FROM images")[0][0]; }

  assets::AssetProvider assets_ = assets::AssetProvider::embedded();
  std::unique_ptr<platform::HttpBridge> http_;
  std::thread serving_;
  int port_ = 0;
};

std::string store_args(const std::string& url) {
  return R"({"width":0,"dataUrl":")" + url + R"(","height":0})";
}

TEST_F(FileCalls, AFileIsStoredByteForByteThroughEitherBridge) {
  const std::string file = file_of(1'200'000);
  for (const char* bridge_name : {"lines", "http"}) {
    for (const char* command : {"plans_asset_store", "presentation_asset_store"}) {
      // Each padding, and a slash written as an escape (kept as text).
      for (size_t extra : {0, 1, 2, 3}) {
        const std::string bytes = file.substr(0, file.size() - 3 + extra) + bridge_name + command;
        std::string payload = base64_encode(bytes);
        if (extra == 3) {
          const size_t slash = payload.find('/', payload.size() / 2);
          ASSERT_NE(slash, std::string::npos);
          payload.replace(slash, 1, "\\/");
        }
        const Answer a = call_through(bridge_name, command, store_args("data:application/pdf;base64," + payload));
        const std::string at = std::string(bridge_name) + " " + command + " " + std::to_string(extra);
        ASSERT_TRUE(a.ok) << at << ": " << a.value.dump();
        EXPECT_EQ(a.value, sha256_hex(bytes)) << at;
        EXPECT_TRUE(stored_bytes(sha256_hex(bytes)) == bytes) << at;
        EXPECT_EQ(build().select("SELECT mime, width, height FROM images WHERE hash = '" + sha256_hex(bytes) + "'"),
                  (std::vector<std::vector<std::string>>{{"application/pdf", "0", "0"}}))
            << at;
      }
    }
  }
  EXPECT_EQ(images(), "16");
}

TEST_F(FileCalls, APayloadThatIsNoStrictBase64IsRefusedAsEverAndNothingIsStored) {
  const std::string payload = base64_encode(file_of(1'200'000));
  std::string bad_byte = payload;
  bad_byte[payload.size() / 2] = '*';
  std::string spare_bits = base64_encode(file_of(1'200'001));
  spare_bits[spare_bits.size() - 3] = 'R';
  struct Case {
    std::string written;  // in the call's text
    std::string fault;
  };
  const Case cases[] = {
      {bad_byte, "invalid byte 0x2a at offset " + std::to_string(payload.size() / 2)},
      {spare_bits, "invalid last symbol: unused bits are not zero"},
      {payload + "QQ", "invalid length " + std::to_string(payload.size() + 2) + " (not a multiple of 4)"},
      {payload.substr(0, 900'000) + "\\n" + payload.substr(900'000), "invalid byte 0x0a at offset 900000"},
      {"QQ==" + payload, "invalid byte 0x3d at offset 2"},
  };
  for (const char* bridge_name : {"lines", "http"}) {
    for (const char* command : {"plans_asset_store", "presentation_asset_store"}) {
      for (const Case& c : cases) {
        const Answer a = call_through(bridge_name, command, store_args("data:image/png;base64," + c.written));
        EXPECT_FALSE(a.ok) << bridge_name << " " << command;
        EXPECT_EQ(a.value, invalid("invalid base64: " + c.fault)) << bridge_name << " " << command;
      }
    }
  }
  EXPECT_EQ(images(), "0");
}

// A call whose text is no JSON past a file is refused in the words of its
// text as sent: the fault at the same line and column.
TEST_F(FileCalls, ACallThatDoesNotReadPastAFileIsRefusedAsItsText) {
  const std::string args =
      R"({"dataUrl":"data:image/png;base64,)" + base64_encode(file_of(1'200'000)) + R"(","width":0,"height":0,})";
  auto fault_of = [](const std::string& text) {
    std::vector<json::KeyPath> repeats;
    try {
      (void)json::parse_noting_repeats(text, repeats);
    } catch (const json::ReadError& e) {
      return std::string("invalid call: not JSON: ") + e.what();
    }
    return std::string("it reads");
  };
  EXPECT_EQ(call_through("lines", "plans_asset_store", args).value,
            fault_of(R"({"id":1,"cmd":"plans_asset_store","args":)" + args + "}"));
  EXPECT_EQ(call_through("http", "plans_asset_store", args).value, fault_of(args));
  EXPECT_EQ(images(), "0");
}

}  // namespace platform_file_calls_test
}  // namespace mosk::testing
