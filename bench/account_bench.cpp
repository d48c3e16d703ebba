// The account ground under load: 1,000 rounds of renewing the signed-in
// session and storing the new pair (supabase::refresh_and_store_tokens
// against the fake backend, the private Secret Service as the store),
// beside the floor of the same work done with the bare libraries: one
// libcurl POST of the same request per round plus the same libsecret calls
// the chunked layout makes (5 lookups, 6 removals, 4 stores). The ratio is
// ours ÷ floor; the target is 1.3 at most.
//
// The keyring's files live on /dev/shm when it exists, so the disk's flush
// times (the same on both sides) do not drown the difference.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "auth/keychain.h"
#include "auth/session.h"
#include "platform/credentials.h"
#include "platform/secret_schema.h"
#include "support/fake_backend.h"
#include "support/secret_service.h"

namespace {

using namespace mosk;
using mosk::testing::FakeBackend;
using mosk::testing::PrivateSecretService;

constexpr int kRounds = 1000;

PrivateSecretService& secret_service() {
  const std::filesystem::path shm = "/dev/shm";
  return PrivateSecretService::get(std::filesystem::is_directory(shm) ? shm : std::filesystem::path());
}

void BM_RefreshAndStore(benchmark::State& state) {
  if (!secret_service().running()) {
    state.SkipWithError(secret_service().failure().c_str());
    return;
  }
  FakeBackend backend;
  ::setenv("MOSK_SUPABASE_URL", backend.base_url().c_str(), 1);
  auto previous = platform::install_credentials(platform::secret_service_credential_store());
  const supabase::TokenPair pair = backend.issue_session("bench-user");
  if (!auth::store_tokens(pair.access_token, pair.refresh_token)) throw std::runtime_error("store_tokens");
  for (auto _ : state) {
    auto renewed = supabase::refresh_and_store_tokens();
    if (!renewed) throw std::runtime_error(renewed.error().text);
    benchmark::DoNotOptimize(renewed);
  }
  auth::keychain_delete(auth::keys::kAccessToken);
  auth::keychain_delete(auth::keys::kRefreshToken);
  platform::install_credentials(previous);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshAndStore)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

gchar* lookup(const char* account) {
  return secret_password_lookup_sync(platform::secret_schema(), nullptr, nullptr, "service", "mosk-floor", "account",
                                     account, nullptr);
}
void clear(const char* account) {
  secret_password_clear_sync(platform::secret_schema(), nullptr, nullptr, "service", "mosk-floor", "account", account,
                             nullptr);
}
void store(const char* account, const std::string& value) {
  if (!secret_password_store_sync(platform::secret_schema(), SECRET_COLLECTION_DEFAULT, account, value.c_str(), nullptr,
                                  nullptr, "service", "mosk-floor", "account", account, nullptr))
    throw std::runtime_error("floor store failed");
}

size_t into_string(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_FloorCurlAndLibsecret(benchmark::State& state) {
  if (!secret_service().running()) {
    state.SkipWithError(secret_service().failure().c_str());
    return;
  }
  FakeBackend backend;
  // The same answer the rotating service gives, scripted: the floor does
  // not parse it.
  const supabase::TokenPair pair = backend.issue_session("bench-user");
  backend.script("POST", "/floor/token?grant_type=refresh_token",
                 {{200,
                   {{"Content-Type", "application/json"}},
                   "{\"access_token\":\"" + pair.access_token +
                       "\",\"token_type\":\"bearer\",\"expires_in\":3600,\"refresh_token\":\"" + pair.refresh_token +
                       "\",\"user\":{\"id\":\"bench-user\"}}"}});
  const std::string url = backend.base_url() + "/floor/token?grant_type=refresh_token";
  const std::string body = "{\"refresh_token\":\"" + pair.refresh_token + "\"}";
  curl_slist* headers = curl_slist_append(nullptr, "apikey: bench");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  store("a.count", "1");
  store("a.0", pair.access_token);
  store("r.count", "1");
  store("r.0", pair.refresh_token);
  for (auto _ : state) {
    // Read the refresh token: the whole entry (absent), the count, the chunk.
    for (const char* account : {"r", "r.count", "r.0"}) secret_password_free(lookup(account));
    CURL* c = curl_easy_init();
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, into_string);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(c) != CURLE_OK) throw std::runtime_error("floor POST failed");
    curl_easy_cleanup(c);
    benchmark::DoNotOptimize(answer);
    // Write both tokens as the chunked layout does.
    for (const auto& [k, value] : {std::pair{"a", &pair.access_token}, std::pair{"r", &pair.refresh_token}}) {
      const std::string key = k;
      clear(key.c_str());
      secret_password_free(lookup((key + ".count").c_str()));
      clear((key + ".0").c_str());
      clear((key + ".count").c_str());
      store((key + ".count").c_str(), "1");
      store((key + ".0").c_str(), *value);
    }
  }
  curl_slist_free_all(headers);
  for (const char* account : {"a.count", "a.0", "r.count", "r.0"}) clear(account);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorCurlAndLibsecret)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// Keeps each run's time per round to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) per_round_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = per_round_.find("BM_RefreshAndStore/iterations:1000");
    const auto floor = per_round_.find("BM_FloorCurlAndLibsecret/iterations:1000");
    if (ours != per_round_.end() && floor != per_round_.end() && floor->second > 0)
      std::printf("refresh-and-store / floor = %.2f (target <= 1.30)\n", ours->second / floor->second);
  }

 private:
  std::map<std::string, double> per_round_;
};

}  // namespace

int main(int argc, char** argv) {
  secret_service();  // before anything reaches libsecret
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
