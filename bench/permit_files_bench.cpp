// Permit files at their size limit: attaching 1, 5 and 50 MB to a slot
// through the dispatcher (the data URL decoded, hashed and stored, the
// revision rows written), beside a raw INSERT OR IGNORE of the same bytes
// into the image store; and opening a 50 MB attachment (the bytes read
// under the lock, then written as a copy in the temporary folder), beside a
// raw read of the blob and a plain write of the file.
//
// Every iteration attaches new content, so the store takes the bytes each
// time. peak_MB is the process's peak during the timed work above what it
// held before it (the call's arguments included), the largest over the
// iterations.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "dispatch/data_url.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/ids.h"
#include "peak_memory.h"

namespace {

using namespace mosk;




struct Backend : mosk::testing::Harness {
  Backend() {
    open_seeded("files.mosk");
    case_id = invoke("byggesak_case_create", {{"name", "Case"}, {"caseType", nullptr}})["id"];
    slot = invoke("byggesak_slot_create",
                  {{"caseId", case_id}, {"sectionId", nullptr}, {"title", "Plan"}, {"sourceUrl", nullptr}})["id"];
  }
  Json invoke(std::string name, Json args) {
    mosk::testing::Answer a = call(std::move(name), std::move(args));
    if (!a.ok) throw std::runtime_error(a.value.dump());
    return a.value;
  }
  std::string case_id, slot;
};

// `mb` MiB of bytes that differ from every earlier call's in their first
// bytes.
std::string content(int64_t mb) {
  static uint64_t serial = 0;
  std::string bytes(static_cast<size_t>(mb) << 20, 'p');
  std::string tag = "%PDF-1.7 " + std::to_string(++serial) + "\n";
  bytes.replace(0, tag.size(), tag);
  return bytes;
}

void AttachFile(benchmark::State& state) {
  Backend b;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Json args{{"slotId", b.slot},
              {"fileName", "plan.pdf"},
              {"dataUrl", mosk::dispatch::data_url::make("application/pdf", content(state.range(0)))}};
    const double before = status_mb("VmRSS");
    reset_peak();
    state.ResumeTiming();
    b.invoke("byggesak_slot_attach_file", std::move(args));
    state.PauseTiming();
    peak = std::max(peak, status_mb("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak;
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(AttachFile)->Arg(1)->Arg(5)->Arg(50)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

void RawInsert(benchmark::State& state) {
  Backend b;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string bytes = content(state.range(0));
    const double before = status_mb("VmRSS");
    reset_peak();
    state.ResumeTiming();
    state::with_conn(b.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      c.prepare("INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) "
                "VALUES (?1, 'application/pdf', ?2, 0, 0, 't')")
          .bind(1, sha256_hex(bytes))
          .bind_blob(2, bytes)
          .run();
      tx.commit();
    });
    state.PauseTiming();
    peak = std::max(peak, status_mb("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak;
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(RawInsert)->Arg(1)->Arg(5)->Arg(50)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

void OpenPath50MB(benchmark::State& state) {
  Backend b;
  const std::string id = b.invoke("byggesak_slot_attach_file",
                                  {{"slotId", b.slot},
                                   {"fileName", "plan.pdf"},
                                   {"dataUrl", mosk::dispatch::data_url::make("application/pdf", content(50))}})["id"];
  double peak = 0;
  for (auto _ : state) {
    const double before = status_mb("VmRSS");
    reset_peak();
    b.invoke("byggesak_slot_attachment_open_path", {{"attachmentId", id}});
    state.PauseTiming();
    peak = std::max(peak, status_mb("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak;
}
BENCHMARK(OpenPath50MB)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

void RawReadWrite50MB(benchmark::State& state) {
  Backend b;
  std::string hash;
  state::with_conn(b.states().app, [&](db::Connection& c) {
    const std::string bytes = content(50);
    hash = sha256_hex(bytes);
    c.prepare("INSERT INTO images (hash, mime, bytes, width, height, created_at) "
              "VALUES (?1, 'application/pdf', ?2, 0, 0, 't')")
        .bind(1, hash)
        .bind_blob(2, bytes)
        .run();
  });
  const auto target = b.temp_dir() / "raw_copy.pdf";
  double peak = 0;
  for (auto _ : state) {
    const double before = status_mb("VmRSS");
    reset_peak();
    auto blob = state::with_conn(b.states().app, [&](db::Connection& c) {
      auto st = c.prepare("SELECT bytes FROM images WHERE hash = ?1");
      st.bind(1, hash);
      if (!st.step()) throw std::runtime_error("no row");
      return st.get_blob(0);
    });
    write_file_bytes(target, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    state.PauseTiming();
    peak = std::max(peak, status_mb("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak;
}
BENCHMARK(RawReadWrite50MB)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
