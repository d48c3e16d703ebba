// The library stores in-process, each beside raw SQLite doing the same work
// on the same rows:
//   absorbing the inbox at sign-in: 1,000 open pins with 3,000 images and
//     3,000 gallery rows (1 KiB each) vs ATTACH + INSERT ... SELECT + DELETE
//     on plain connections;
//   filed_assets_list of 10,000 assets (all, and the 5,000 images) vs the
//     SELECT of the same rows and columns.
// The ratio of a pair is ours over the raw one's time. Every absorption
// starts from fresh copies of the two files, made outside the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "db/sqlite.h"
#include "library/store.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

using namespace mosk;
namespace fs = std::filesystem;

// Two pairs of benchmarks run here, and both sides of a pair work from one fixture. absorb_files()
// and shelf() build their data on the first call, which falls outside the timed spans. In the
// absorption pair, absorb_rounds gives each iteration its own copy of the template files, lets the
// side open what it needs with the clock stopped, then times only the returned move. The listing
// pair only reads, so its four benchmarks share one filled library and report the row count as a
// counter to compare.
constexpr int kPins = 1'000, kImagesPerPin = 3, kImageBytes = 1024, kAssets = 10'000;

// The two library files before sign-in: an inbox full of clippings and a
// user's empty library, both made by the real opener; each round copies them.
class AbsorbFiles {
 public:
  // Fills the inbox in one transaction; the second opener call just leaves an empty user file
  // behind. The fixed seed gives the same image bytes in every run. The local connection, declared
  // first, is destroyed last, after the statements and the transaction, so the templates are
  // closed before fresh_round copies them.
  AbsorbFiles() {
    fs::create_directories(dir_.path() / "template");
    auto inbox = library::open_library_file(inbox_template());
    library::open_library_file(user_template());
    std::mt19937 rng(11);
    db::Transaction tx(inbox);
    auto image = inbox.prepare("INSERT INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/jpeg', ?2, 't0')");
    auto pin = inbox.prepare(
        "INSERT INTO pins (id, kind, url, image_hash, data, created_at, updated_at)"
        " VALUES (?1, 'product', ?2, ?3, '{\"price\":100}', 't0', 't0')");
    auto gallery = inbox.prepare(
        "INSERT INTO pin_images (pin_id, hash, position, source_url, downloaded_at) VALUES (?1, ?2, ?3, ?4, 't0')");
    std::string bytes(kImageBytes, '\0');
    // Image rows go in before the pin and gallery rows that name them. The hashes are labels built
    // from the counters, not digests: pin 7 gets h7_0, h7_1 and h7_2, with h7_0 as its hero and
    // gallery positions 0 to 2.
    for (int p = 0; p < kPins; ++p) {
      const std::string pin_id = "pin_" + std::to_string(p);
      std::string hero;
      for (int i = 0; i < kImagesPerPin; ++i) {
        for (auto& b : bytes) b = static_cast<char>(rng());
        const std::string hash = "h" + std::to_string(p) + "_" + std::to_string(i);
        if (i == 0) hero = hash;
        image.bind(1, hash).bind_blob(2, bytes);
        image.run();
        // A statement that has run must be reset before SQLite accepts new bindings for its next
        // row.
        image.reset();
      }
      pin.bind_all(pin_id, "https://shop.example/" + pin_id, hero);
      pin.run();
      pin.reset();
      for (int i = 0; i < kImagesPerPin; ++i) {
        gallery.bind_all(pin_id, "h" + std::to_string(p) + "_" + std::to_string(i), i, "https://img.example/" + pin_id);
        gallery.run();
        gallery.reset();
      }
    }
    tx.commit();
  }

  // A configuration folder of its own holding fresh copies of the two files
  // ("library/local-inbox.db", "library/bench.db").
  fs::path fresh_round() {
    // The counter only grows, so a folder name is not used twice; copy_file would throw if its
    // target already existed.
    const fs::path config = dir_.path() / ("round" + std::to_string(++rounds_));
    fs::create_directories(config / "library");
    fs::copy_file(inbox_template(), config / "library" / "local-inbox.db");
    fs::copy_file(user_template(), config / "library" / "bench.db");
    return config;
  }

 private:
  fs::path inbox_template() const { return dir_.path() / "template" / "inbox.db"; }
  fs::path user_template() const { return dir_.path() / "template" / "user.db"; }
  mosk::testing::TempDir dir_;
  int rounds_ = 0;
};

// Built on the first call, which absorb_rounds makes while the clock is stopped, so filling 1,000
// pins is never part of a measured time.
AbsorbFiles& absorb_files() {
  static AbsorbFiles f;
  return f;
}

// One absorption per iteration on a fresh round: prepare(config) opens what
// its side needs, outside the timing, and returns the move, which is timed.
template <class Prepare>
void absorb_rounds(benchmark::State& state, Prepare&& prepare) {
  // Holds the last round's count only; the check after the loop therefore speaks for that round.
  int64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path config = absorb_files().fresh_round();
    {
      // The move owns the connections it works on. The inner block destroys it after the clock has
      // stopped again, so closing them is not timed and is done before the folder is removed.
      auto move = prepare(config);
      state.ResumeTiming();
      moved = move();
      state.PauseTiming();
    }
    fs::remove_all(config);
    // Each pause needs its resume: the benchmark library expects a running clock when the loop
    // goes round or ends.
    state.ResumeTiming();
  }
  if (moved != kPins) throw std::runtime_error("moved " + std::to_string(moved) + " pins");
  state.counters["pins"] = static_cast<double>(moved);
}

void BM_AbsorbInbox_Library(benchmark::State& state) {
  absorb_rounds(state, [](const fs::path& config) {
    auto lib = std::make_shared<state::LibraryState>();
    ::testing::internal::CaptureStderr();
    // Whatever the two opens write to standard error is captured and dropped, which keeps it out
    // of the benchmark's output.
    library::open_local_inbox(*lib, config);
    library::open_for_user(*lib, config, "bench");
    ::testing::internal::GetCapturedStderr();
    // The lambda's shared_ptr keeps the library state alive after the preparing function has
    // returned. Its result must be the number of pins moved, since absorb_rounds compares it with
    // kPins.
    return [lib] { return library::absorb_local_inbox(*lib); };
  });
}
BENCHMARK(BM_AbsorbInbox_Library)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AbsorbInbox_RawSql(benchmark::State& state) {
  absorb_rounds(state, [](const fs::path& config) {
    // Only the user's file is opened ahead of the clock; attaching the inbox belongs to the timed
    // move.
    auto conn = std::make_shared<db::Connection>(db::Connection::open((config / "library" / "bench.db").string()));
    const std::string inbox = (config / "library" / "local-inbox.db").string();
    return [conn, inbox]() -> int64_t {
      sqlite3* db = conn->raw();
      sqlite3_stmt* attach = nullptr;
      // The path is bound as a parameter, so quotes in it need no escaping.
      sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS inbox", -1, &attach, nullptr);
      sqlite3_bind_text(attach, 1, inbox.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(attach);
      sqlite3_finalize(attach);
      // SELECT * pairs columns by position, which relies on both files having the same table
      // layout; the same opener made them. The transaction begun here stays open until the second
      // batch commits it.
      sqlite3_exec(db,
                   "BEGIN; INSERT OR IGNORE INTO images SELECT * FROM inbox.images;"
                   "INSERT OR IGNORE INTO pins SELECT * FROM inbox.pins"
                   " WHERE consumed_at IS NULL AND dismissed_at IS NULL;",
                   nullptr, nullptr, nullptr);
      // sqlite3_changes reports only the latest finished INSERT, UPDATE or DELETE. It has to be
      // read before the gallery rows are copied, or it would give their 3,000 instead of the 1,000
      // pins.
      const int64_t moved = sqlite3_changes(db);
      // Rows that refer to others are deleted before the rows they refer to. DETACH waits for
      // COMMIT because SQLite will not detach a database that is still in a transaction.
      sqlite3_exec(db,
                   "INSERT OR IGNORE INTO pin_images SELECT * FROM inbox.pin_images;"
                   "DELETE FROM inbox.pin_images; DELETE FROM inbox.pins; DELETE FROM inbox.images;"
                   "COMMIT; DETACH DATABASE inbox;",
                   nullptr, nullptr, nullptr);
      return moved;
    };
  });
}
BENCHMARK(BM_AbsorbInbox_RawSql)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- filed_assets_list ------------------------------------------------------------

class Shelf : public mosk::testing::Harness {
 public:
  // body(Connection&) on the user's library, as the raw side of a pair.
  template <class F>
  auto raw(F&& body) {
    return library::with_user_library(states().library, std::forward<F>(body));
  }

  Shelf() {
    ::testing::internal::CaptureStderr();
    library::activate_user_library(states().library, shell(), "bench");
    ::testing::internal::GetCapturedStderr();
    // All 10,000 rows share one transaction, so filling the shelf costs one commit rather than one
    // for each row.
    raw([](db::Connection& c) {
      db::Transaction tx(c);
      auto st = c.prepare(
          "INSERT INTO filed_assets (id, kind, name, data, source_note, created_at, updated_at)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
      // Two of the four slots are images, so i % 4 yields 5,000 images, 2,500 alternatives and
      // 2,500 products.
      const char* kinds[] = {"image", "image", "alternative", "product"};
      for (int i = 0; i < kAssets; ++i) {
        char created[40];
        // Zero padding makes text order equal insertion order: row 42 gets .000042, and ORDER BY
        // created_at DESC starts with asset_9999. The text is 32 characters long and fits the
        // buffer.
        std::snprintf(created, sizeof created, "2025-01-01T00:00:00.%06d+00:00", i);
        const auto note = i % 3 == 0 ? std::optional<std::string>("project:Villa") : std::nullopt;
        st.bind_all("asset_" + std::to_string(i), kinds[i % 4], "Asset " + std::to_string(i),
                    R"({"manufacturer":"Maker","unitPrice":1250.5,"currency":"NOK"})", note, std::string(created));
        st.run();
        st.reset();
      }
      tx.commit();
    });
  }
  // Throws on a failed answer, so an error cannot be timed as a quick listing.
  Json run(Json args) {
    mosk::testing::Answer a = call("filed_assets_list", std::move(args));
    if (!a.ok) throw std::runtime_error("filed_assets_list: " + a.value.dump());
    return std::move(a.value);
  }
};

Shelf& shelf() {
  static Shelf s;
  return s;
}

// A null kind lists every asset. Building the arguments and destroying the answer both happen
// inside the timed loop.
void list_command(benchmark::State& state, const Json& kind) {
  auto& s = shelf();
  size_t n = 0;
  for (auto _ : state) n = s.run({{"kind", kind}, {"query", nullptr}}).size();
  state.counters["assets"] = static_cast<double>(n);
}

// The SQL must contain ?1 exactly when kind is not null. The statement is prepared anew in each
// iteration, so preparing it counts too.
void list_raw(benchmark::State& state, const char* sql, const char* kind) {
  auto& s = shelf();
  size_t n = 0;
  for (auto _ : state) {
    n = s.raw([&](db::Connection& c) {
      auto st = c.prepare(sql);
      if (kind != nullptr) st.bind(1, kind);
      size_t rows = 0;
      while (st.step()) {
        // Eight is the number of columns both SELECTs name; change them together. DoNotOptimize
        // keeps the compiler from discarding text that nothing else uses.
        for (int i = 0; i < 8; ++i)
          if (!st.is_null(i)) benchmark::DoNotOptimize(st.get_text(i));
        ++rows;
      }
      return rows;
    });
  }
  state.counters["assets"] = static_cast<double>(n);
}

void BM_FiledAssetsList_All_Command(benchmark::State& state) { list_command(state, nullptr); }
BENCHMARK(BM_FiledAssetsList_All_Command)->Unit(benchmark::kMillisecond);

void BM_FiledAssetsList_All_RawSql(benchmark::State& state) {
  list_raw(state,
           "SELECT id, kind, name, image_hash, data, source_note, created_at, updated_at FROM filed_assets"
           " WHERE dismissed_at IS NULL ORDER BY created_at DESC",
           nullptr);
}
BENCHMARK(BM_FiledAssetsList_All_RawSql)->Unit(benchmark::kMillisecond);

void BM_FiledAssetsList_Images_Command(benchmark::State& state) { list_command(state, "image"); }
BENCHMARK(BM_FiledAssetsList_Images_Command)->Unit(benchmark::kMillisecond);

void BM_FiledAssetsList_Images_RawSql(benchmark::State& state) {
  list_raw(state,
           "SELECT id, kind, name, image_hash, data, source_note, created_at, updated_at FROM filed_assets"
           " WHERE dismissed_at IS NULL AND kind = ?1 ORDER BY created_at DESC",
           "image");
}
BENCHMARK(BM_FiledAssetsList_Images_RawSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
