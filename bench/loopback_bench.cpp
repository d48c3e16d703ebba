// The loopback capture server under load: 10,000 GET /ping and 2,000 POST
// /api/clip of 2 KB each (stored into a local inbox), from 8 client threads
// over keep-alive connections, beside the floor of a bare HttpServer that
// answers every request with a fixed body. The ratio is ours ÷ floor in
// time, the target 2 at most (half the floor's requests per second).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "library/user_library.h"
#include "platform/headless_shell.h"
#include "platform/raw_http.h"
#include "pins/server.h"
#include "ratio_reporter.h"
#include "state/states.h"
#include "support/temp_dir.h"

namespace {

using namespace mosk;

constexpr int kPings = 10'000;
constexpr int kClips = 2'000;
constexpr int kClients = 8;

std::string clip_body() {
  std::string body = R"({"url":"https://shop.example/p","name":"Chair","price":"12","note":")";
  body += std::string(2048 - body.size() - 2, 'n');
  return body + "\"}";
}

// One keep-alive connection's share of the requests, each answer read whole.
void client(int port, int pings, int clips) {
  testing::RawConnection c(port);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string ping = "GET /ping HTTP/1.1\r\n" + host + "\r\n";
  const std::string body = clip_body();
  const std::string clip =
      "POST /api/clip HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (int i = 0; i < pings + clips; ++i) {
    c.send(i < pings ? ping : clip);
    std::string got = c.receive_response();
    if (testing::status_of(got) != 200) throw std::runtime_error("answer: " + got.substr(0, 200));
  }
}

void load(int port) {
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) clients.emplace_back(client, port, kPings / kClients, kClips / kClients);
  for (auto& t : clients) t.join();
}

void BM_LoopbackServer(benchmark::State& state) {
  testing::TempDir dir("loopback-bench");
  platform::HeadlessShell shell(dir.path() / "config", dir.path() / "res", [](std::string_view, const Json&) {});
  app::LibraryState library;
  library::open_local_inbox(library, dir.path() / "config");
  pins::Loopback loopback(library, shell, nullptr);
  pins::LoopbackServer server(loopback, "127.0.0.1");
  const int port = server.bind(0);
  server.start();
  for (auto _ : state) load(port);
  state.SetItemsProcessed(state.iterations() * (kPings + kClips));
}
BENCHMARK(BM_LoopbackServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareServerFloor(benchmark::State& state) {
  platform::HttpServer server(platform::HttpServer::Routes{
      nullptr, nullptr,
      [](platform::HttpRequest, platform::HttpServer::Respond respond) {
        respond(platform::HttpResponse{200, "application/json", R"({"id":"pin_0","ok":true})", {}});
      },
      [] { return platform::HttpResponse{413, "", "", {}}; }});
  const int port = server.bind(0);
  std::thread serving([&] { server.serve(); });
  for (auto _ : state) load(port);
  server.stop();
  serving.join();
  state.SetItemsProcessed(state.iterations() * (kPings + kClips));
}
BENCHMARK(BM_BareServerFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mosk::bench::RatioReporter reporter([](const mosk::bench::RatioReporter::Times& t) {
    auto ours = t.find("BM_LoopbackServer/iterations:3/real_time");
    auto floor = t.find("BM_BareServerFloor/iterations:3/real_time");
    if (ours == t.end() || floor == t.end()) return;
    std::printf("loopback server ÷ bare server: %.2f (target 2 at most)\n", ours->second / floor->second);
  });
  return mosk::bench::run_all(argc, argv, reporter);
}
