// The loopback capture server under load: 10,000 GET /ping, then 2,000 POST
// /api/clip of 2 KB each (stored into a local inbox, each in a durable
// transaction of its own), from 8 client threads, a connection for each
// request as the capture server closes every one after its answer, each
// beside the floor of a bare HttpServer that does the same and answers
// every request with a fixed body. The ratio is ours ÷ floor in time, the
// target 2 at most (half the floor's requests per second). A capture is
// also set beside a second floor: the bare server storing each body with
// one durable SQLite insert, the disk's share that no capture can skip.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capture_server/server.h"
#include "db/sqlite.h"
#include "library/user_library.h"
#include "platform/headless_shell.h"
#include "platform/raw_http.h"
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

// One client's share of the requests, each answer read whole; a
// connection the server closes is opened again, as a browser does.
void client(int port, int pings, int clips) {
  auto c = std::make_unique<mosk::testing::RawConnection>(port);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string ping = "GET /ping HTTP/1.1\r\n" + host + "\r\n";
  const std::string body = clip_body();
  const std::string clip =
      "POST /api/clip HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (int i = 0; i < pings + clips; ++i) {
    c->send(i < pings ? ping : clip);
    std::string got = c->receive_response();
    if (mosk::testing::status_of(got) != 200) throw std::runtime_error("answer: " + got.substr(0, 200));
    if (got.find("\r\nConnection: close\r\n") != std::string::npos)
      c = std::make_unique<mosk::testing::RawConnection>(port);
  }
}

void load(int port, int pings, int clips) {
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) clients.emplace_back(client, port, pings / kClients, clips / kClients);
  for (auto& t : clients) t.join();
}

// The capture server on a fresh local inbox.
struct Capture {
  mosk::testing::TempDir dir{"loopback-bench"};
  platform::HeadlessShell shell{dir.path() / "config", dir.path() / "res", [](std::string_view, const Json&) {}};
  state::LibraryState library;
  std::unique_ptr<capture_server::Loopback> loopback;
  std::unique_ptr<capture_server::LoopbackServer> server;
  int port = 0;
  // `fresh_files`: settings.json and lang.txt stamped in the future, so
  // that every /ping reads them (as while they keep changing).
  explicit Capture(bool fresh_files = false) {
    library::open_local_inbox(library, dir.path() / "config");
    if (fresh_files) {
      for (const char* name : {"settings.json", "lang.txt"}) {
        const auto file = dir.path() / "config" / name;
        std::ofstream(file) << (name[0] == 's' ? R"({"theme": "studio", "accent_palette": "sage"})" : "nb\n");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
      }
    }
    loopback = std::make_unique<capture_server::Loopback>(library, shell, nullptr);
    server = std::make_unique<capture_server::LoopbackServer>(*loopback, "127.0.0.1");
    port = server->bind(0);
    server->start();
  }
  ~Capture() {
    loopback->wait_for_backfill();
    server.reset();
  }
};

// A bare HttpServer serving on a thread of its own: the floors.
struct BareServer {
  explicit BareServer(std::function<platform::HttpResponse(const platform::HttpRequest&)> answer)
      : server(platform::HttpServer::Routes{
            nullptr, nullptr,
            [answer = std::move(answer)](platform::HttpRequest request, platform::HttpServer::Respond respond) {
              respond(answer(request));
            },
            [](const platform::HttpRequest&) { return platform::HttpResponse{413, "", "", {}}; }},
               platform::HttpLimits{.keep_alive = false}) {}
  ~BareServer() {
    server.stop();
    serving.join();
  }
  platform::HttpServer server;
  int port = server.bind(0);
  std::thread serving{[this] { server.serve(); }};
};

// The floor: every request answered with a fixed body.
struct Bare : BareServer {
  Bare() : BareServer([](const platform::HttpRequest&) {
    return platform::HttpResponse{200, "application/json", R"({"id":"pin_0","ok":true})", {}};
  }) {}
};

// The floor of a capture: each body stored in a durable transaction of its
// own, as raw SQLite does it in a fresh file of the same journal mode
// (rollback journal, full sync).
struct BareStore {
  mosk::testing::TempDir dir{"loopback-bench-floor"};
  db::Connection conn = [this] {
    db::Connection c = db::Connection::open((dir.path() / "floor.db").string());
    c.exec("CREATE TABLE pins (id TEXT PRIMARY KEY, data TEXT)");
    return c;
  }();
  int next = 0;  // the server's thread alone counts
  BareServer bare{[this](const platform::HttpRequest& request) {
    const std::string id = "pin_" + std::to_string(next++);
    db::Transaction tx(conn);
    conn.execute("INSERT INTO pins (id, data) VALUES (?1, ?2)", id, request.body);
    tx.commit();
    return platform::HttpResponse{200, "application/json", R"({"id":")" + id + R"(","ok":true})", {}};
  }};
  int port = bare.port;
};

template <class Server, class... A>
void run(benchmark::State& state, int pings, int clips, A... args) {
  Server server(args...);
  for (auto _ : state) load(server.port, pings, clips);
  state.SetItemsProcessed(state.iterations() * (pings + clips));
}

void BM_LoopbackPing(benchmark::State& state) { run<Capture>(state, kPings, 0); }
void BM_LoopbackPingFilesRead(benchmark::State& state) { run<Capture>(state, kPings, 0, true); }
void BM_BarePing(benchmark::State& state) { run<Bare>(state, kPings, 0); }
void BM_LoopbackClip(benchmark::State& state) { run<Capture>(state, 0, kClips); }
void BM_BareClip(benchmark::State& state) { run<Bare>(state, 0, kClips); }
void BM_BareStoreClip(benchmark::State& state) { run<BareStore>(state, 0, kClips); }
BENCHMARK(BM_LoopbackPing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoopbackPingFilesRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoopbackClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareStoreClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mosk::bench::RatioReporter reporter([](const mosk::bench::RatioReporter::Times& t) {
    for (const char* route : {"Ping", "Clip"}) {
      auto ours = t.find(std::string("BM_Loopback") + route + "/iterations:3/real_time");
      auto floor = t.find(std::string("BM_Bare") + route + "/iterations:3/real_time");
      if (ours == t.end() || floor == t.end()) continue;
      std::printf("%s: loopback server ÷ bare server: %.2f (target 2 at most)\n", route, ours->second / floor->second);
    }
    auto read = t.find("BM_LoopbackPingFilesRead/iterations:3/real_time");
    auto bare = t.find("BM_BarePing/iterations:3/real_time");
    if (read != t.end() && bare != t.end())
      std::printf("Ping, its files read each time: loopback server ÷ bare server: %.2f\n", read->second / bare->second);
    auto clip = t.find("BM_LoopbackClip/iterations:3/real_time");
    auto stored = t.find("BM_BareStoreClip/iterations:3/real_time");
    if (clip != t.end() && stored != t.end())
      std::printf("Clip: loopback server ÷ bare server with one durable SQLite insert: %.2f\n",
                  clip->second / stored->second);
  });
  return mosk::bench::run_all(argc, argv, reporter);
}
