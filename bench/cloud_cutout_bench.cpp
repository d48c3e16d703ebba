// The cloud cut-out end to end against a scripted service on loopback: a
// 12 MB JPEG original sent, a 6 MB PNG cut-out received, checked, stored and
// made the one shown (image_request_cloud_cutout through the dispatcher,
// the key in a file credential store), beside the floor of the same
// exchange done bare: one libcurl POST of the same multipart body, the
// SHA-256 of the reply and one raw INSERT of the row.
//
// The command also decodes the reply to check it is a PNG; that decode is
// timed apart (BM_DecodeReply) and taken out before the ratio, which is
// (command - decode) / floor, target 1.3 at most. Each round starts without
// the cut-out row (removed outside the timing), so every round inserts.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "platform/keychain.h"
#include "images/cutout/cloud.h"
#include "images/codec.h"
#include "platform/credentials.h"
#include "product_photo.h"
#include "settings/settings.h"
#include "state/project_access.h"
#include "support/fake_backend.h"
#include "support/harness.h"
#include "util/ids.h"
#include "ratio_reporter.h"

namespace {

using namespace mosk;

constexpr size_t kOriginalBytes = 12'000'000;
constexpr int kRounds = 30;

// A product photograph as a JPEG, padded with distinct bytes to 12 MB (a
// reader stops at the end-of-image marker; the service gets every byte).
const std::string& original() {
  static const std::string bytes = [] {
    std::vector<uint8_t> jpeg = bench_photo::product_on_white_jpeg(2400, 1800, 92);
    std::string out(jpeg.begin(), jpeg.end());
    uint32_t seed = 7;
    while (out.size() < kOriginalBytes) {
      seed = seed * 1664525u + 1013904223u;
      out.push_back(char(seed >> 24));
    }
    return out;
  }();
  return bytes;
}

// A cut-out as the service returns it: RGBA with a grainy subject, about 6 MB.
const std::string& reply_png() {
  static const std::string bytes = [] {
    const uint32_t w = 1400, h = 1100;
    std::vector<uint8_t> rgba(size_t{w} * h * 4, 0);
    uint32_t seed = 99;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
        p[0] = uint8_t(seed >> 24), p[1] = uint8_t(seed >> 16), p[2] = uint8_t(seed >> 8);
        p[3] = (x > w / 8 && x < w * 7 / 8) ? 255 : uint8_t(seed >> 4);
      }
    std::vector<uint8_t> png = images::encode_png_rgba(rgba.data(), w, h);
    return std::string(png.begin(), png.end());
  }();
  return bytes;
}

struct Scene {
  Scene() {
    previous = platform::install_credentials(platform::file_credential_store(h.config_dir()));
    if (!platform::keychain_set(settings::kCloudCutoutApiKeyEntry, "sk-bench")) throw std::runtime_error("no key");
    ::setenv("MOSK_CLOUD_CUTOUT_URL", backend.base_url().c_str(), 1);
    backend.script("POST", "/v1/segment", {{200, {{"Content-Type", "image/png"}}, reply_png()}});
    h.open_seeded();
    hash = h.build().image(original(), "image/jpeg", 2400, 1800);
  }
  ~Scene() { platform::install_credentials(previous); }
  void remove_cutouts() { h.build().sql("DELETE FROM images WHERE kind = 'cutout'"); }

  mosk::testing::FakeBackend backend;
  mosk::testing::Harness h;
  std::shared_ptr<platform::CredentialStore> previous;
  std::string hash;
};

void BM_CloudCutoutCommand(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    state.PauseTiming();
    s.remove_cutouts();
    state.ResumeTiming();
    mosk::testing::Answer a = s.h.call("image_request_cloud_cutout", Json{{"hash", s.hash}});
    if (!a.ok) throw std::runtime_error("command failed: " + a.value.dump());
  }
  state.counters["sent_MB"] = double(original().size()) / 1e6;
  state.counters["reply_MB"] = double(reply_png().size()) / 1e6;
}
BENCHMARK(BM_CloudCutoutCommand)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_DecodeReply(benchmark::State& state) {
  const std::string& png = reply_png();
  for (auto _ : state) {
    auto size = cutout::cloud::png_reply_size(png);
    if (!size) throw std::runtime_error(size.error());
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

size_t into_string(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_FloorCurlPostAndInsert(benchmark::State& state) {
  Scene s;
  s.backend.script("POST", "/floor/segment", {{200, {{"Content-Type", "image/png"}}, reply_png()}});
  const std::string url = s.backend.base_url() + "/floor/segment";
  const std::string boundary = "----GwdyMgeisiSakbrspmSwkq2037";
  curl_slist* headers = curl_slist_append(nullptr, "x-api-key: sk-bench");
  headers = curl_slist_append(headers, ("Content-Type: multipart/form-data; boundary=" + boundary).c_str());
  headers = curl_slist_append(headers, "Accept: image/png");
  headers = curl_slist_append(headers, "Expect:");
  for (auto _ : state) {
    state.PauseTiming();
    s.remove_cutouts();
    state.ResumeTiming();
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image_file\"; filename=\"image\"\r\n"
                       "Content-Type: image/jpeg\r\n\r\n" + original() + "\r\n--" + boundary + "--\r\n";
    CURL* c = curl_easy_init();
    std::string reply;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, into_string);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(c) != CURLE_OK) throw std::runtime_error("floor POST failed");
    curl_easy_cleanup(c);
    const std::string key = sha256_hex(reply);
    state::with_conn(s.h.states().app, [&](db::Connection& conn) {
      conn.execute(
          "INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at, kind, parent_hash, "
          "cutout_method) VALUES (?1, 'image/png', ?2, 1400, 1100, '2025-01-01T00:00:00+00:00', 'cutout', ?3, "
          "'cloud-photoroom')",
          key, std::vector<uint8_t>(reply.begin(), reply.end()), s.hash);
    });
  }
  curl_slist_free_all(headers);
}
BENCHMARK(BM_FloorCurlPostAndInsert)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// A run's time per round by its function's name (the runs are named
// "NAME/iterations:N").
double per_round(const bench::RatioReporter::Times& times, const std::string& name) {
  for (const auto& [run, ms] : times)
    if (run == name || run.rfind(name + "/", 0) == 0) return ms;
  return 0;
}

void summary(const bench::RatioReporter::Times& times) {
  const double ours = per_round(times, "BM_CloudCutoutCommand"), decode = per_round(times, "BM_DecodeReply"),
               floor = per_round(times, "BM_FloorCurlPostAndInsert");
  if (ours > 0 && floor > 0)
    std::printf("command %.1f ms, of which decode %.1f ms; floor %.1f ms\n"
                "(command - decode) / floor = %.2f (target <= 1.30); command / floor = %.2f\n",
                ours, decode, floor, (ours - decode) / floor, ours / floor);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(summary);
  return bench::run_all(argc, argv, reporter);
}
