// One poll of the cloud clip poller bringing 50 clips, each with a main
// image and a gallery of ten (550 JPEGs of about 200 KB from the fake
// backend), into a user library, beside the floor: a bare loop of the same
// 550 libcurl downloads with one raw INSERT of each image and of each pin.
// The ratio is ours ÷ floor; the target is 1.3 at most.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "auth/clip_poller.h"
#include "auth/session.h"
#include "images/codec.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "platform/credentials.h"
#include "ratio_reporter.h"
#include "support/fake_backend.h"
#include "support/harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/ids.h"

namespace {

using namespace mosk;
using mosk::testing::ScriptedReply;

// Clip and image counts give 50 x 11 = 550 downloads a round: image 0 is the main one, 1 to 10 the
// gallery. The limit in kPending and the Content-Range in queue_round are written out as 50, so
// they must change together with kClips.
constexpr int kClips = 50, kImagesPerClip = 11;
const std::string kPending = "/rest/v1/capture_queue?select=*&status=eq.pending&order=created_at.asc&limit=50";

// A noisy 400 x 300 JPEG (about 200 KB at quality 95), one per seed.
std::string jpeg(uint32_t seed) {
  // The fixed seed makes the same picture on every run. Random noise compresses badly, which keeps
  // the file large for its small dimensions.
  std::mt19937 rng(seed);
  std::vector<uint8_t> rgb(400 * 300 * 3);
  for (auto& b : rgb) b = static_cast<uint8_t>(rng());
  auto bytes = images::encode_jpeg_rgb(rgb.data(), 400, 300, 95);
  return {bytes.begin(), bytes.end()};
}

// The scripted replies, the queued clips and the floor all take their addresses from here, so both
// sides fetch the same images.
std::string image_path(int clip, int k) { return "/img/" + std::to_string(clip) + "-" + std::to_string(k) + ".jpg"; }

// Member order matters: the variable in url needs the backend's address, and it is set before the
// harness h is built. Destruction runs the other way round.
struct Fixture {
  mosk::testing::TempDir dir{"clips-bench"};
  mosk::testing::FakeBackend backend;
  mosk::testing::ScopedEnv url{"MOSK_SUPABASE_URL", backend.base_url()};
  mosk::testing::Harness h;
  int round = 0;

  Fixture() {
    // The store must be in place before store_tokens, so that the tokens go into the temporary
    // directory.
    platform::install_credentials(platform::file_credential_store(dir.path() / "config"));
    supabase::TokenPair pair = backend.issue_session("bench");
    if (!auth::store_tokens(pair.access_token, pair.refresh_token)) throw std::runtime_error("tokens not stored");
    ::testing::internal::CaptureStderr();
    library::activate_user_library(h.states().library, h.shell(), "bench");
    ::testing::internal::GetCapturedStderr();
    // The seed c * 11 + k differs for each image: clip 2, image 3 gives 25, and the last one gives
    // 549. No two pictures share a seed, so they should not collapse into one stored image.
    for (int c = 0; c < kClips; ++c)
      for (int k = 0; k < kImagesPerClip; ++k)
        backend.script("GET", image_path(c, k),
                       {ScriptedReply{200, {{"Content-Type", "image/jpeg"}}, jpeg(c * kImagesPerClip + k)}});
  }
  // The queue of the next round: new clip ids, the same image addresses.
  void queue_round() {
    // The gallery starts at k = 1 because image 0 is sent as imageUrl. Fresh ids make the clips of
    // each round new ones, though their pictures repeat.
    Json clips = Json::array();
    for (int c = 0; c < kClips; ++c) {
      Json images = Json::array();
      for (int k = 1; k < kImagesPerClip; ++k) images.push_back(backend.base_url() + image_path(c, k));
      clips.push_back(Json{{"id", new_uuid()},
                           {"name", "Chair " + std::to_string(c)},
                           {"url", "https://shop.example/" + std::to_string(c)},
                           {"imageUrl", backend.base_url() + image_path(c, 0)},
                           {"images", images}});
    }
    backend.script("GET", kPending, {ScriptedReply{200, {{"Content-Range", "0-49/50"}}, clips.dump()}});
  }
  // Empties the library so that each round inserts its rows again. The floor depends on this too:
  // its keys repeat from round to round, and INSERT OR IGNORE would skip images already there.
  // Pins go before images because they hold an image_hash.
  void clear_library() {
    library::with_user_library(h.states().library, [](db::Connection& c) {
      c.execute("DELETE FROM pin_images");
      c.execute("DELETE FROM pins");
      c.execute("DELETE FROM images");
    });
  }
};

// Built on the first call and then shared by both benchmarks, so the setup falls outside the timed
// loops and both write to the same library.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Poll_FiftyClips(benchmark::State& state) {
  auto& f = fixture();
  bool done_rows = true;
  for (auto _ : state) {
    state.PauseTiming();
    f.clear_library();
    f.queue_round();
    state.ResumeTiming();
    ::testing::internal::CaptureStderr();
    const auth::PollResult r = auth::poll_cloud_clips_once(f.h.states().library, f.h.shell(), done_rows);
    ::testing::internal::GetCapturedStderr();
    // A poll that fetched nothing would look very fast, so any other result ends the run.
    if (r != auth::PollResult::Clips) throw std::runtime_error("the poll brought no clips");
  }
}
// The iteration count and UseRealTime become part of the run's name, which main looks up in full.
// Changing either here without changing main loses the ratio line.
BENCHMARK(BM_Poll_FiftyClips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// libcurl may deliver one body in several pieces, so each is appended. Returning fewer bytes than
// were offered would make the transfer fail.
size_t into_string(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_Poll_FloorCurlAndInserts(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.clear_library();
    state.ResumeTiming();
    library::with_user_library(f.h.states().library, [&](db::Connection& c) {
      // One handle serves all 550 downloads, which lets libcurl reuse its connection between them.
      CURL* curl = curl_easy_init();
      auto image = c.prepare("INSERT OR IGNORE INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/jpeg', ?2, 't')");
      auto pin = c.prepare(
          "INSERT INTO pins (id, kind, url, image_hash, data, created_at, updated_at) VALUES (?1, 'product', ?2, ?3, '{}', 't', 't')");
      for (int clip = 0; clip < kClips; ++clip) {
        std::string first;
        for (int k = 0; k < kImagesPerClip; ++k) {
          std::string body;
          const std::string address = f.backend.base_url() + image_path(clip, k);
          curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
          curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, into_string);
          curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
          if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("floor download failed");
          // No hashing here: the clip and image numbers already make the key unique. Clip 3, image
          // 0 with 200000 bytes gives "3-0-200000".
          const std::string key = std::to_string(clip) + "-" + std::to_string(k) + "-" + std::to_string(body.size());
          if (k == 0) first = key;
          image.bind_all(key, body);
          image.run();
          // A statement that has run must be reset before new values can be bound to it.
          image.reset();
        }
        // Only the main image is tied to the pin, through the key kept at k = 0; the floor writes
        // no pin_images rows.
        pin.bind_all("pin_" + std::to_string(clip), "https://shop.example/" + std::to_string(clip), first);
        pin.run();
        pin.reset();
      }
      curl_easy_cleanup(curl);
    });
  }
}
BENCHMARK(BM_Poll_FloorCurlAndInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  mosk::bench::RatioReporter reporter([](const mosk::bench::RatioReporter::Times& t) {
    // With a filter that leaves out one of the two runs, its name is not found and no ratio is
    // printed. Times of 1300 and 1000 ms would print 1.30x.
    auto ours = t.find("BM_Poll_FiftyClips/iterations:3/real_time");
    auto floor = t.find("BM_Poll_FloorCurlAndInserts/iterations:3/real_time");
    if (ours != t.end() && floor != t.end())
      std::printf("clips poll vs floor: %.2fx (target <= 1.3)\n", ours->second / floor->second);
  });
  return mosk::bench::run_all(argc, argv, reporter);
}
