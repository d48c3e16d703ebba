// The cost of the command path: one in-process call of a trivial command,
// one round trip through the JSON-lines bridge, and 100,000 calls made from
// 8 threads at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "dispatch/dispatcher.h"
#include "platform/headless_shell.h"
#include "platform/json_lines.h"

namespace {

using namespace mosk;
using dispatch::Args;
using dispatch::CommandSpec;
using dispatch::Ctx;
using dispatch::FailureForm;
using dispatch::HandlerEntry;
using dispatch::Mode;

// Answers with the n it was given, or 0 without one, so the time measured is almost all dispatch.
Json noop(const Args& a, Ctx&) { return a.get_opt<int64_t>("n").value_or(0); }

constexpr CommandSpec kSpecs[] = {
    {"bench_noop_sync", 1, Mode::Sync, FailureForm::AppError, 0, true},
    {"bench_noop_async", 1, Mode::Async, FailureForm::AppError, 0, true},
};
// Both commands share one handler, so they differ only in their mode. The names must match those
// in kSpecs.
constexpr HandlerEntry kHandlers[] = {{"bench_noop_sync", noop}, {"bench_noop_async", noop}};

// The dispatcher is given states and shell, so it is declared after them and destroyed before
// them.
struct Backend {
  state::AppStates states;
  platform::HeadlessShell shell{"/tmp", "/tmp", nullptr};
  dispatch::Dispatcher dispatcher{kSpecs, {kHandlers}, states, shell};
};

void BM_InProcessSyncCall(benchmark::State& state) {
  Backend b;
  Json args = {{"n", 1}};
  int64_t sum = 0;
  for (auto _ : state) {
    // Adding up the answers uses each one, and DoNotOptimize below keeps the sum from being
    // discarded.
    b.dispatcher.invoke(dispatch::Call{"bench_noop_sync", args, "main",
                                       dispatch::Responder([&](bool, Json v) { sum += v.get<int64_t>(); })});
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_InProcessSyncCall);

void BM_BridgeRoundTrip(benchmark::State& state) {
  Backend b;
  // The benchmark writes calls to in[1] and the server thread reads them from in[0]; answers go
  // back through out[1] to out[0].
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return state.SkipWithError("pipe");
  platform::LineWriter writer(out[1]);
  std::thread server([&] { platform::serve_json_lines(in[0], writer, b.dispatcher.bridge_invoke()); });
  // The newline that ends the call is a separate literal, because inside the raw string it would
  // be a backslash and an n.
  const std::string call = R"({"id":1,"cmd":"bench_noop_sync","args":{"n":1}})" "\n";
  char buf[256];
  for (auto _ : state) {
    if (write(in[1], call.data(), call.size()) != static_cast<ssize_t>(call.size())) break;
    size_t got = 0;
    do {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    } while (buf[got - 1] != '\n');
  }
  // Closing the write end gives the server its end of input, so it must come before the join. The
  // descriptors the server uses are closed only once its thread has ended.
  close(in[1]);
  server.join();
  close(in[0]), close(out[0]), close(out[1]);
}
BENCHMARK(BM_BridgeRoundTrip);

void BM_100kAsyncCallsFrom8Threads(benchmark::State& state) {
  Backend b;
  constexpr int kThreads = 8, kCalls = 100000;
  Json args = {{"n", 1}};
  for (auto _ : state) {
    std::atomic<int> answered{0};
    std::mutex mu;
    std::condition_variable all_done;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&] {
        // 100,000 / 8 = 12,500 calls a thread, with no remainder. A thread count that does not
        // divide kCalls would leave the total short and the wait below would never end.
        for (int i = 0; i < kCalls / kThreads; ++i) {
          b.dispatcher.invoke(dispatch::Call{"bench_noop_async", args, "main", dispatch::Responder([&](bool, Json) {
                                               // The atomic increment lets exactly one answer see
                                               // the full count. It takes the mutex before
                                               // notifying, so the signal cannot fall between the
                                               // waiter's check and its sleep.
                                               if (++answered == kCalls) {
                                                 std::lock_guard lock(mu);
                                                 all_done.notify_all();
                                               }
                                             })});
        }
      });
    }
    // Joining shows only that all calls were made, not that they were answered. The wait covers
    // the rest, and returns at once if the last answer has already come.
    for (auto& c : callers) c.join();
    std::unique_lock lock(mu);
    all_done.wait(lock, [&] { return answered == kCalls; });
  }
  // Reports calls per second beside the time of a whole batch.
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_100kAsyncCallsFrom8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
