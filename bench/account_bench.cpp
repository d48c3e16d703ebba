// The account ground under load: 1,000 rounds of renewing the signed-in
// session and storing the new pair (auth::refresh_and_store_tokens
// against the fake backend, the private Secret Service as the store),
// beside the floor of the same work done with the bare libraries: one
// libcurl POST of the same request per round plus the same libsecret calls
// the chunked layout makes (5 lookups, 6 removals, 4 stores). The ratio is
// ours ÷ floor; the target is 1.3 at most.
//
// And auth_status's reads (the access token and the cached profile, each a
// chunked value: the whole entry, the count, the chunk) beside the same six
// libsecret look-ups made directly; the same target.
//
// The keyring's files live on /dev/shm when it exists, so the disk's flush
// times (the same on both sides) do not drown the difference.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "auth/account.h"
#include "platform/keychain.h"
#include "auth/session.h"
#include "platform/credentials.h"
#include "platform/secret_schema.h"
#include "bare_post.h"
#include "ratio_reporter.h"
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

// Marks the run as skipped, with the reason, when the private Secret
// Service cannot run here.
bool skipped_without_service(benchmark::State& state) {
  if (secret_service().running()) return false;
  state.SkipWithError(secret_service().failure().c_str());
  return true;
}

void BM_RefreshAndStore(benchmark::State& state) {
  if (skipped_without_service(state)) return;
  FakeBackend backend;
  ::setenv("MOSK_SUPABASE_URL", backend.base_url().c_str(), 1);
  auto previous = platform::install_credentials(platform::secret_service_credential_store());
  const supabase::TokenPair pair = backend.issue_session("bench-user");
  if (!auth::store_tokens(pair.access_token, pair.refresh_token)) throw std::runtime_error("store_tokens");
  for (auto _ : state) {
    auto renewed = auth::refresh_and_store_tokens();
    if (!renewed) throw std::runtime_error(renewed.error().text);
    benchmark::DoNotOptimize(renewed);
  }
  platform::keychain_delete(platform::keys::kAccessToken);
  platform::keychain_delete(platform::keys::kRefreshToken);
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

void BM_FloorCurlAndLibsecret(benchmark::State& state) {
  if (skipped_without_service(state)) return;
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
    std::string answer = bench::bare_post(url, headers, body);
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

const std::string kProfile = R"({"user_id":"bench-user","email":"bench@x.no","name":"B","display_name":null})";

void BM_AuthStatus(benchmark::State& state) {
  if (skipped_without_service(state)) return;
  auto previous = platform::install_credentials(platform::secret_service_credential_store());
  if (!platform::keychain_set(platform::keys::kAccessToken, std::string(900, 'a')) ||
      !platform::keychain_set(platform::keys::kProfileJson, kProfile))
    throw std::runtime_error("keychain_set");
  // Its one log line a call goes nowhere: the floor writes none.
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  for (auto _ : state) {
    records::AuthStatus status = auth::status();
    if (!status.profile) throw std::runtime_error("no profile read");
    benchmark::DoNotOptimize(status);
  }
  ::dup2(saved, 2);
  ::close(saved);
  ::close(null);
  platform::keychain_delete(platform::keys::kAccessToken);
  platform::keychain_delete(platform::keys::kProfileJson);
  platform::install_credentials(previous);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuthStatus)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_FloorStatusLookups(benchmark::State& state) {
  if (skipped_without_service(state)) return;
  store("s.count", "1");
  store("s.0", std::string(900, 'a'));
  store("p.count", "1");
  store("p.0", kProfile);
  for (auto _ : state)
    for (const char* account : {"s", "s.count", "s.0", "p", "p.count", "p.0"}) {
      gchar* value = lookup(account);
      benchmark::DoNotOptimize(value);
      secret_password_free(value);
    }
  for (const char* account : {"s.count", "s.0", "p.count", "p.0"}) clear(account);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorStatusLookups)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

// Keeps each run's time per round to print the ratio at the end.
void summary(const bench::RatioReporter::Times& times) {
  const auto ours = times.find("BM_RefreshAndStore/iterations:1000");
  const auto floor = times.find("BM_FloorCurlAndLibsecret/iterations:1000");
  if (ours != times.end() && floor != times.end() && floor->second > 0)
    std::printf("refresh-and-store / floor = %.2f (target <= 1.30)\n", ours->second / floor->second);
  const auto status = times.find("BM_AuthStatus/iterations:1000");
  const auto lookups = times.find("BM_FloorStatusLookups/iterations:1000");
  if (status != times.end() && lookups != times.end() && lookups->second > 0)
    std::printf("auth_status / floor = %.2f (target <= 1.30)\n", status->second / lookups->second);
}

}  // namespace

int main(int argc, char** argv) {
  secret_service();  // before anything reaches libsecret
  bench::RatioReporter reporter(summary);
  return bench::run_all(argc, argv, reporter);
}
