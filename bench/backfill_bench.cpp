// The library back-fill and the image normalising, each beside a floor:
//   alternatives_backfill_from_library over 50,000 alternatives whose main
//     images match 10,000 library pins (a second run: the matching and the
//     fill statements, which find nothing empty) vs one raw SQL join of the
//     same rows across the two files (the library attached), every column
//     read;
//   normalising a 4000 x 3000 opaque PNG (to a 2400 x 1800 JPEG) vs the
//     toolkit's bare decode + Lanczos3 resize + JPEG encode of it.
// The ratio of a pair is ours over the floor's time.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "images/codec.h"
#include "images/resample.h"
#include "library/clippings/images.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;

constexpr int kAlternatives = 50'000, kPins = 10'000;

// Building it is the costly part: the project opens first, then the library is signed in and given
// its pins, then the project gets its alternatives, and last comes one run of the command. Both
// back-fill benchmarks share the result, so they match the same rows.
struct Fixture {
  mosk::testing::Harness h;
  std::string project_path, library_path;

  Fixture() {
    project_path = h.open_seeded();
    ::testing::internal::CaptureStderr();
    library::activate_user_library(h.states().library, h.shell(), "bench");
    ::testing::internal::GetCapturedStderr();
    // The path is kept because the raw join attaches this file to the project's connection later.
    library::with_user_library(h.states().library, [&](db::Connection& c) {
      library_path = c.path();
      db::Transaction tx(c);
      // ?1 fills both hash and bytes, so an image row holds the text "h17", not a picture. The raw
      // join matches on the hash alone.
      auto image = c.prepare("INSERT INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/png', ?1, 't')");
      auto pin = c.prepare(
          "INSERT INTO pins (id, kind, url, image_hash, data, created_at, updated_at) "
          "VALUES (?1, 'product', ?2, ?3, ?4, ?5, ?5)");
      for (int i = 0; i < kPins; ++i) {
        image.bind_all("h" + std::to_string(i));
        image.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
        // insert is reset before its next round.
        image.reset();
        pin.bind_all("pin_" + std::to_string(i), "https://shop.example/" + std::to_string(i),
                     "h" + std::to_string(i),
                     R"({"price":"1250.50","currency":"nok","supplier":"Maker","sku":"S-)" + std::to_string(i) +
                         R"(","material":"oak","color":"brown","width_mm":800})",
                     "2025-01-01T00:00:00+00:00");
        pin.run();
        pin.reset();
      }
      tx.commit();
    });
    state::with_conn(h.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      c.execute("INSERT INTO products (id, name, position, created_at, updated_at) VALUES ('p', 'P', 1, 't', 't')");
      auto image = c.prepare(
          "INSERT INTO images (hash, mime, bytes, width, height, created_at) VALUES (?1, 'image/png', ?1, 1, 1, 't')");
      for (int i = 0; i < kPins; ++i) {
        image.bind_all("h" + std::to_string(i));
        image.run();
        image.reset();
      }
      auto alt = c.prepare(
          "INSERT INTO alternatives (id, product_id, name, position, created_at, updated_at) "
          "VALUES (?1, 'p', ?1, ?2, 't', 't')");
      auto gallery = c.prepare(
          "INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 't')");
      // The insert leaves price, supplier and the like unset, so the first run has something to
      // fill.
      for (int i = 0; i < kAlternatives; ++i) {
        const std::string id = "alt_" + std::to_string(i);
        alt.bind_all(id, i);
        alt.run();
        alt.reset();
        // Hashes repeat after kPins rows: alt_12345 gets h2345, as do four other alternatives, so
        // each pin matches five. Position 0 is what the raw join takes as the main image.
        gallery.bind_all(id, "h" + std::to_string(i % kPins));
        gallery.run();
        gallery.reset();
      }
      tx.commit();
    });
    run();  // the first run fills; the measured ones match and find nothing empty
  }

  // The command's stderr is captured for the length of the call. The capture ends before the
  // answer is checked, so an error is thrown with stderr restored.
  Json run() {
    ::testing::internal::CaptureStderr();
    mosk::testing::Answer a = h.call("alternatives_backfill_from_library");
    ::testing::internal::GetCapturedStderr();
    if (!a.ok) throw std::runtime_error("alternatives_backfill_from_library: " + a.value.dump());
    return a.value;
  }
};

// Built on the first call, before the caller's timed loop starts, and kept until the process ends.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_AltBackfill_Command(benchmark::State& state) {
  auto& f = fixture();
  int64_t matched = 0;
  // Only the last round's count is kept. The raw join reports its row count under the same name,
  // so the two can be compared: the rows added here give 50,000 on both sides.
  for (auto _ : state) matched = f.run()["matched"].get<int64_t>();
  state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_AltBackfill_Command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AltBackfill_RawJoin(benchmark::State& state) {
  auto& f = fixture();
  int64_t rows = 0;
  state::with_conn(f.h.states().app, [&](db::Connection& c) {
    // Attaching lets one statement join both files. It happens outside the loop, so its cost is
    // not measured.
    c.execute("ATTACH DATABASE ?1 AS lib", f.library_path);
    for (auto _ : state) {
      rows = 0;
      auto st = c.prepare(
          "SELECT a.id, p.data, p.url FROM alternatives a "
          "JOIN alternative_images ai ON ai.alt_id = a.id AND ai.position = 0 "
          "JOIN lib.pins p ON p.image_hash = ai.hash WHERE a.deleted_at IS NULL");
      while (st.step()) {
        // SQLite decodes a column when it is asked for, so stepping alone would leave out the cost
        // of reading the pin's JSON.
        for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(sqlite3_column_text(st.raw(), i));
        ++rows;
      }
    }
    // SQLite cannot detach a database that a statement is still reading, so the statement lives
    // inside the loop. Detaching also frees the name "lib" on this shared connection.
    c.execute("DETACH DATABASE lib");
  });
  state.counters["matched"] = static_cast<double>(rows);
}
BENCHMARK(BM_AltBackfill_RawJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const std::string& large_png() {
  static const std::string png = [] {
    // Filling with 255 sets blue and alpha for good, as the loop writes red and green only. The
    // picture therefore stays opaque.
    std::vector<uint8_t> px(size_t{4000} * 3000 * 4, 255);
    for (size_t i = 0; i < px.size(); i += 4) {
      // i / 4 is the pixel's number, its remainder by 4000 the column and its quotient the row.
      // Column 3999 / 16 and row 2999 / 12 both give 249, so neither gradient wraps in a byte.
      px[i] = static_cast<uint8_t>((i / 4) % 4000 / 16);
      px[i + 1] = static_cast<uint8_t>((i / 4) / 4000 / 12);
    }
    auto bytes = images::encode_png_rgba(px.data(), 4000, 3000, images::PngEffort::Fast);
    return std::string(bytes.begin(), bytes.end());
  }();
  return png;
}

void BM_Normalise_Library(benchmark::State& state) {
  const std::string& png = large_png();
  for (auto _ : state) {
    auto out = library::clippings::normalise("image/png", png);
    // A result that is not JPEG would mean other work than the floor's, and the ratio would say
    // nothing.
    if (out.mime != "image/jpeg") throw std::runtime_error("not scaled to JPEG");
    benchmark::DoNotOptimize(out.bytes.data());
  }
}
BENCHMARK(BM_Normalise_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Normalise_BareToolkit(benchmark::State& state) {
  const std::string& png = large_png();
  for (auto _ : state) {
    auto image = images::decode(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    // The size is written out here, so it has to follow the one normalise picks: 4000 x 3000
    // scaled by 0.6.
    auto scaled = images::resize_lanczos3(image.rgba.data(), image.width, image.height, images::kRgba, 2400, 1800);
    // JPEG has no alpha channel, so the fourth byte of each pixel is dropped before encoding.
    auto rgb = images::rgba_to_rgb(scaled.data(), size_t{2400} * 1800);
    auto jpeg = images::encode_jpeg_rgb(rgb.data(), 2400, 1800, 85);
    benchmark::DoNotOptimize(jpeg.data());
  }
}
BENCHMARK(BM_Normalise_BareToolkit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
