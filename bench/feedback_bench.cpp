// The feedback queue under load: feedback_queue_drain of 1,000 queued items
// of about 2 KB each (through the dispatcher, signed in with a fresh token,
// the file credential store) against the fake backend, beside the floor of
// the same work done with the bare libraries: one libcurl POST of each row
// with the same headers plus one raw SQLite DELETE per item on the same
// file. The ratio is ours ÷ floor; the target is 1.3 at most.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "auth/session.h"
#include "feedback/store.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/credentials.h"
#include "platform/keychain.h"
#include "ratio_reporter.h"
#include "bare_post.h"
#include "support/fake_backend.h"
#include "support/harness.h"

namespace {

using namespace mosk;
using mosk::testing::FakeBackend;
using mosk::testing::Harness;

constexpr int kItems = 1000;
// Each run drains the whole queue; the fake's answers dominate, so a few do.
constexpr int kRuns = 2;

std::string payload(int i) {
  return json::write_json(Json{{"comment", std::string(2000, 'x')},
                               {"screen", "boards"},
                               {"n", i},
                               {"tester_name", "Bench"}});
}

// Fills the queue file with kItems items through the raw library.
void fill(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS feedback_queue (id TEXT PRIMARY KEY, payload_json TEXT NOT NULL,"
               " enqueued_at INTEGER NOT NULL, retries INTEGER NOT NULL DEFAULT 0); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO feedback_queue (id, payload_json, enqueued_at) VALUES (?1, ?2, ?3)", -1, &st,
                     nullptr);
  for (int i = 0; i < kItems; ++i) {
    const std::string id = "item-" + std::to_string(i);
    const std::string text = payload(i);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, 1'700'000'000 + i);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Standard error to /dev/null while it lives: the drain's line per item
// goes nowhere, as the floor writes none.
struct Quiet {
  int saved = ::dup(2);
  int null = ::open("/dev/null", O_WRONLY);
  Quiet() { ::dup2(null, 2); }
  ~Quiet() {
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null);
  }
};

void BM_FeedbackDrain(benchmark::State& state) {
  FakeBackend backend;
  ::setenv("MOSK_SUPABASE_URL", backend.base_url().c_str(), 1);
  ::setenv("MOSK_SUPABASE_ANON_KEY", "bench-key", 1);
  Harness h;
  auto previous = platform::install_credentials(platform::file_credential_store(h.config_dir()));
  const supabase::TokenPair pair = backend.issue_session("bench-user");
  if (!auth::store_tokens(pair.access_token, pair.refresh_token)) throw std::runtime_error("store_tokens");
  backend.script("POST", "/rest/v1/tester_feedback",
                 {{201, {{"Content-Type", "application/json"}}, R"([{"id":"r"}])"}});
  const std::string path = (h.config_dir() / "feedback.db").string();
  if (!feedback::open_queue_db(path)) throw std::runtime_error("open feedback.db");
  Quiet quiet;
  for (auto _ : state) {
    state.PauseTiming();
    fill(path);
    state.ResumeTiming();
    mosk::testing::Answer sent = h.call("feedback_queue_drain");
    if (!sent.ok || sent.value != kItems) throw std::runtime_error("drain: " + sent.value.dump());
  }
  platform::install_credentials(previous);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FeedbackDrain)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_FloorCurlAndDeletes(benchmark::State& state) {
  FakeBackend backend;
  backend.script("POST", "/floor/tester_feedback", {{201, {{"Content-Type", "application/json"}}, R"([{"id":"r"}])"}});
  const std::string url = backend.base_url() + "/floor/tester_feedback";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("mosk-feedback-floor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "feedback.db").string();
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench");
  headers = curl_slist_append(headers, "apikey: bench-key");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Prefer: return=representation");
  headers = curl_slist_append(headers, "Expect:");  // as ours: no 100-continue round trip
  for (auto _ : state) {
    state.PauseTiming();
    fill(path);
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM feedback_queue WHERE id = ?1", -1, &del, nullptr);
    for (int i = 0; i < kItems; ++i) {
      const std::string body = payload(i);
      std::string answer = bench::bare_post(url, headers, body);
      benchmark::DoNotOptimize(answer);
      const std::string id = "item-" + std::to_string(i);
      sqlite3_bind_text(del, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(del);
      sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    sqlite3_close(db);
  }
  curl_slist_free_all(headers);
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FloorCurlAndDeletes)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace

int main(int argc, char** argv) {
  mosk::bench::RatioReporter reporter([](const mosk::bench::RatioReporter::Times& times) {
    const std::string runs = "/iterations:" + std::to_string(kRuns);
    const auto ours = times.find("BM_FeedbackDrain" + runs);
    const auto floor = times.find("BM_FloorCurlAndDeletes" + runs);
    if (ours != times.end() && floor != times.end() && floor->second > 0)
      std::printf("feedback_queue_drain / floor = %.2f (target <= 1.30)\n", ours->second / floor->second);
  });
  return mosk::bench::run_all(argc, argv, reporter);
}
