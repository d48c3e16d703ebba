// The two back-fills: unfiled products into the catalogue, and empty
// alternative fields from the clipping whose image the alternative shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alternatives/alternatives_fixture.h"
#include "db/project_conn.h"
#include "library/clippings/fill_alternatives.h"
#include "library/signed_in.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "state/project_access.h"
#include "support/statement_trace.h"

namespace mosk::library {
namespace {

using testing::app_error;
using Rows = std::vector<std::vector<std::string>>;

// These tests run the two back-fill commands against a real project and user library. Pins go
// straight into the library and alternatives straight into the project; the two meet only through
// an image hash, so the hash a test passes to both helpers decides which pin supplies which
// alternative. The command then reads the library and writes the project, and the tests check the
// report, the log and the resulting columns. The product made during set-up must exist first,
// because the alternatives are created under it. Hooks on the library connection record its
// statements or swap the project mid-run.
class BackfillTest : public testing::AlternativesTest {
 protected:
  void SetUp() override {
    AlternativesTest::SetUp();
    ::testing::internal::CaptureStderr();
    activate_user_library(states().library, shell(), "u1");
    ::testing::internal::GetCapturedStderr();
    product = build().product("Sofa", std::nullopt, scheme);
  }
  // A library pin whose main image is `hash`.
  void pin(const std::string& hash, const std::string& data, const std::optional<std::string>& url = std::nullopt,
           const std::string& created = "2025-01-01T00:00:00+00:00") {
    // The hash text doubles as the image's bytes, since only the key matters here. OR IGNORE lets
    // several pins share one hash, which the newest-pin test relies on.
    with_user_library(states().library, [&](db::Connection& c) {
      c.execute("INSERT OR IGNORE INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/png', ?1, 't')",
                hash);
      // The parameter `created` fills both timestamps. The back-fill orders pins by created_at, so
      // this argument decides which of several pins with one hash wins.
      c.execute(
          "INSERT INTO pins (id, kind, url, image_hash, data, created_at, updated_at) "
          "VALUES (?1, 'product', ?2, ?3, ?4, ?5, ?5)",
          "pin_" + std::to_string(++pins_), url, hash, data, created);
    });
  }
  // An alternative showing `hash` first.
  std::string alt(const std::optional<std::string>& hash) {
    const std::string id = build().alternative(product, "A" + std::to_string(++alts_));
    // Without a hash no image row is written at all, which gives the alternative that the start
    // line counts as "without" images.
    if (hash) {
      build().sql("INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) "
                  "VALUES (?1, 'image/png', ?1, 1, 1, 't')",
                  *hash);
      // Position 0 makes this the image the alternative shows first, the one the library is
      // searched for.
      build().sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 't')", id,
                  *hash);
    }
    return id;
  }
  // Runs the command and keeps its stderr in `log` for the caller. GoogleTest allows one stderr
  // capture at a time, so a test must not hold its own capture around this call.
  Json run() {
    ::testing::internal::CaptureStderr();
    Json report = ok("alternatives_backfill_from_library");
    log = ::testing::internal::GetCapturedStderr();
    return report;
  }
  Rows row(const std::string& id, const std::string& columns) {
    return build().select("SELECT " + columns + " FROM alternatives WHERE id = '" + id + "'");
  }
  std::string product, log;
  int pins_ = 0, alts_ = 0;
};

TEST_F(BackfillTest, PricesCurrenciesAndTextsFillOnlyWhatIsEmpty) {
  // The price arrives as text and is stored as a number, "12.50" becoming 12.5. The key `colour`
  // lands in the column `color`, and the pin's own url becomes source_url.
  pin("h1", R"({"price": "12.50", "currency": "nok", "supplier": "Acme", "colour": "red", "width_mm": "-3"})",
      "https://p/1");
  // A decimal comma does not read as a price. The currency goes only with a price, so this
  // alternative keeps EUR and not SEK, while its sku is still filled.
  pin("h2", R"({"price": "12,50", "currency": "sek", "sku": "X"})");
  // Here raw_spec_data is JSON inside a JSON string. The pin has no url of its own, so source_url
  // comes from the url within that inner text.
  pin("h3", R"({"price": 5, "currency": "Kr", "raw_spec_data": "{\"url\": \"https://raw\"}"})");
  const std::string a = alt("h1"), b = alt("h2"), c = alt("h3"), none = alt(std::nullopt), stray = alt("h9");
  // Empty strings count as empty, just as NULL does: supplier is filled with Acme. The
  // manufacturer stays '' because the pin names none, hence manufacturer_filled is 0.
  build().sql("UPDATE alternatives SET manufacturer = '', supplier = '' WHERE id = ?1", a);
  const Json report = run();
  // Five alternatives were scanned. Three found a pin; `stray` has an image without a pin and
  // `none` has no image, which makes 2 unmatched. Prices were filled for h1 and h3 only.
  EXPECT_EQ(report, Json::parse(R"({"matched":3,"price_filled":2,"manufacturer_filled":0,"metadata_filled":3,)"
                                R"("unmatched":2})"));
  EXPECT_EQ(row(a, "unit_price, currency, manufacturer, supplier, color, width_mm, source_url"),
            (Rows{{"12.5", "NOK", "", "Acme", "red", "-3.0", "https://p/1"}}));
  EXPECT_EQ(row(b, "ifnull(unit_price, '-'), currency, sku"), (Rows{{"-", "EUR", "X"}}));
  // Any currency text goes with the price, upper-cased, even when it is no three-letter code.
  EXPECT_EQ(row(c, "unit_price, currency, source_url"), (Rows{{"5.0", "KR", "https://raw"}}));
  EXPECT_NE(log.find("[backfill] alt " + stray + " (hash h9) \u2014 no matching pin in library"), std::string::npos);
  EXPECT_NE(log.find("[backfill] start \u2014 5 alternatives to scan (4 with images, 1 without)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[backfill] library has 3 pin(s) with image_hash set"), std::string::npos);
  (void)none;

  // A second run still matches 3, because matching counts pins found and not fields written. No
  // price is filled: two are already set and "12,50" still does not read.
  const Json again = run();
  EXPECT_EQ(again["matched"], 3);
  EXPECT_EQ(again["price_filled"], 0);
}

TEST_F(BackfillTest, TheRawDataFillsAnEmptySpecificationWhetherJsonOrNot) {
  pin("h1", R"({"sku": "S"})");
  pin("h2", "[1, 2]");
  pin("h3", "not json", "https://page");
  // `a` and `kept` show the same image and so get the same pin; they differ only in whether
  // spec_json already holds something.
  const std::string a = alt("h1"), b = alt("h2"), c = alt("h3"), kept = alt("h1");
  build().sql("UPDATE alternatives SET spec_json = '{\"k\":1}' WHERE id = ?1", kept);
  run();
  EXPECT_EQ(row(a, "spec_json"), (Rows{{R"({"sku": "S"})"}}));
  EXPECT_EQ(row(b, "spec_json"), (Rows{{"[1, 2]"}}));
  // Data that is not JSON is kept as plain text, and it does not stop the pin's url from filling
  // source_url.
  EXPECT_EQ(row(c, "spec_json, source_url"), (Rows{{"not json", "https://page"}}));
  EXPECT_EQ(row(kept, "spec_json"), (Rows{{R"({"k":1})"}}));
}

TEST_F(BackfillTest, TheNewestPinOfAHashSupplies) {
  // The newest pin is inserted between the two others, so neither the first nor the last row
  // inserted would give the right answer by luck.
  pin("h", R"({"sku": "old"})", std::nullopt, "2025-01-01T00:00:00+00:00");
  pin("h", R"({"sku": "new"})", std::nullopt, "2025-02-01T00:00:00+00:00");
  pin("h", R"({"sku": "older"})", std::nullopt, "2024-01-01T00:00:00+00:00");
  const std::string a = alt("h");
  run();
  EXPECT_EQ(row(a, "sku"), (Rows{{"new"}}));
}

// The library is asked once for its count of pins with images, then once
// per alternative that shows an image, for the newest pin of that hash.
TEST_F(BackfillTest, TheLibraryIsAskedOncePerAlternativeWithAnImage) {
  pin("h1", R"({"sku": "X"})");
  alt("h1");
  alt("h2");
  alt(std::nullopt);
  auto& library = states().library.user_library.value->db;
  // The trace starts after the pins are in place, so the set-up's own library statements are not
  // recorded.
  testing::StatementTrace trace(library);
  run();
  // Three alternatives give one count and two lookups: h2 is looked up although no pin has it, and
  // the alternative without an image costs no statement.
  EXPECT_EQ(trace.statements(),
            (std::vector<std::string>{
                "SELECT COUNT(*) FROM pins WHERE image_hash IS NOT NULL",
                "SELECT data, url FROM pins WHERE image_hash = ?1 ORDER BY created_at DESC LIMIT 1",
                "SELECT data, url FROM pins WHERE image_hash = ?1 ORDER BY created_at DESC LIMIT 1",
            }));
}

// The fills go only into the file whose alternatives were listed: a project
// closed part-way ends the run with NoProjectOpen, and one opened in its
// place (here a copy of the same file, with the same ids) receives nothing.
TEST_F(BackfillTest, AProjectClosedOrReplacedPartWayEndsTheRunAndReceivesNothing) {
  pin("h1", R"({"sku": "X"})");
  const std::string a = alt("h1");
  // The path is copied out while the project is open, because it is needed again after the project
  // is closed, both for reopening and in the expected error text.
  const std::string started_on = *state::current_path(states().app);
  const std::string copy = file("copy.mosk");
  // The project is closed before its file is copied, so no open connection is working on the file
  // meanwhile.
  state::close_project(states().app);
  std::filesystem::copy_file(started_on, copy);
  struct Case {
    std::string name;
    std::function<void()> between;
    Json error;
  };
  const std::vector<Case> cases = {
      {"closed", [&] { state::close_project(states().app); }, app_error("NoProjectOpen", "no project is currently open")},
      {"replaced",
       [&] {
         state::close_project(states().app);
         state::install_project(states().app, copy, db::open_conn(copy));
       },
       app_error("Invalid", "invalid input: " + started_on + " is no longer the open project; nothing was written")},
  };
  for (const auto& c : cases) {
    state::close_project(states().app);
    state::install_project(states().app, started_on, db::open_conn(started_on));
    // The hook runs `between` when the library is asked about its pins. By then the alternatives
    // have been listed from the first project, but nothing has been written back.
    testing::OnStatement midway(states().library.user_library.value->db, "FROM pins", c.between);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(err("alternatives_backfill_from_library"), c.error) << c.name;
    ::testing::internal::GetCapturedStderr();
    // Without this check a case could pass on an error that came before the project was ever
    // swapped.
    EXPECT_TRUE(midway.fired()) << c.name;
    state::close_project(states().app);
    // Both files are opened in turn, since the copy holds the same alternative id and a fill sent
    // to the wrong file would show up there.
    for (const std::string& path : {started_on, copy}) {
      state::install_project(states().app, path, db::open_conn(path));
      EXPECT_EQ(row(a, "ifnull(sku, '-')"), (Rows{{"-"}})) << c.name << " " << path;
      state::close_project(states().app);
    }
  }
}

TEST_F(BackfillTest, SignedOutTheAlternativesBackfillFails) {
  close(states().library);
  // The project is still open here; a closed library answers with the same NoProjectOpen error.
  EXPECT_EQ(err("alternatives_backfill_from_library"), app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(BackfillTest, UnfiledProductsAreFiledOnce) {
  const std::string second = build().product("Table", std::nullopt, scheme);
  const std::string gone = build().product("Gone", std::nullopt, scheme);
  build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", gone);
  ::testing::internal::CaptureStderr();
  const Json report = ok("products_backfill_to_library");
  ::testing::internal::GetCapturedStderr();
  // The set-up's Sofa and the Table make 2. The deleted product is neither filed nor counted as
  // skipped.
  EXPECT_EQ(report, Json::parse(R"({"library_open":true,"filed":2,"skipped":0,"failed":0,"errors":[]})"));
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM products WHERE library_asset_id IS NOT NULL"), (Rows{{"2"}}));
  // The first run left library_asset_id on both products, so the second finds nothing to file.
  EXPECT_EQ(ok("products_backfill_to_library")["filed"], 0);
  (void)second;
}

TEST(ProductsBackfillSignedOut, AnswersWithoutTouchingAnything) {
  testing::Harness h;
  // Unlike the alternatives back-fill, this command treats a closed library as a normal answer,
  // with library_open false and zero counts.
  EXPECT_EQ(h.ok("products_backfill_to_library"),
            Json::parse(R"({"library_open":false,"filed":0,"skipped":0,"failed":0,"errors":[]})"));
}

}  // namespace
}  // namespace mosk::library
