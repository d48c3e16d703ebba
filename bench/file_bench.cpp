// The project file commands end to end, in-process: file_new of a fresh
// file (all migrations and the seed), and file_open of a file at the current
// version holding 10,000 products (identity check, repairs, reply, install).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "dispatch/call_and_wait.h"
#include "dispatch/dispatcher.h"
#include "app/handler_tables.h"
#include "platform/headless_shell.h"

namespace {

using namespace mosk;
namespace fs = std::filesystem;

struct Backend {
  fs::path dir = fs::temp_directory_path() / ("mosk-file-bench-" + std::to_string(::getpid()));
  app::AppStates states;
  platform::HeadlessShell shell{dir / "config", dir / "resources", nullptr};
  dispatch::Dispatcher dispatcher{dispatch::command_specs(), app::area_handler_tables(), states, shell};

  Backend() { fs::create_directories(dir); }
  ~Backend() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  Json call(std::string name, Json args) {
    auto answer = dispatch::call_and_wait(dispatcher, std::move(name), std::move(args));
    if (!answer.ok) throw std::runtime_error(answer.value.dump());
    return answer.value;
  }
};

void BM_FileNew(benchmark::State& state) {
  Backend b;
  const std::string path = (b.dir / "new.mosk").string();
  for (auto _ : state) {
    b.call("file_new", {{"path", path}, {"name", "Bench"}});
    state.PauseTiming();
    b.call("file_close", Json::object());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FileNew)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FileOpen10kProducts(benchmark::State& state) {
  Backend b;
  const std::string path = (b.dir / "large.mosk").string();
  b.call("file_new", {{"path", path}, {"name", "Large"}});
  b.call("file_close", Json::object());
  {
    auto conn = db::Connection::open(path);
    db::Transaction tx(conn);
    auto st = conn.prepare(
        "INSERT INTO products (id, ref_code, name, category, room, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'tiles', ?4, ?5, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
    for (int i = 0; i < 10000; ++i) {
      const std::string n = std::to_string(i);
      st.bind_all(std::string("p").append(n), std::to_string(i + 1), std::string("Product ").append(n),
                  std::string("Room ").append(std::to_string(i % 12)), double(i));
      st.run();
      st.reset();
    }
    tx.commit();
  }
  for (auto _ : state) {
    b.call("file_open", {{"path", path}});
    state.PauseTiming();
    b.call("file_close", Json::object());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FileOpen10kProducts)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
