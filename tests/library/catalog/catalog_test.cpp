// The catalogue through the real dispatcher: filing from the project,
// listing, price and text edits with their mirrors, product templates and
// reuse in a project.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "images/codec.h"
#include "library/catalog/catalog.h"
#include "library/catalog/filing.h"
#include "library/signed_in.h"
#include "library/user_library.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/statement_trace.h"
#include "util/ids.h"
#include "util/time.h"

namespace mosk::library {
namespace {

using testing::app_error;
using Rows = std::vector<std::vector<std::string>>;

// The tests drive the catalogue commands against a real project file and a real user library, then
// read both databases to see that they agree. A filed project row carries its library asset's id
// in library_asset_id, and that stamp is the link that price and text mirrors follow. No
// transaction spans the two files, so many tests make one side fail, through a trigger or by
// closing the project on a chosen statement, and check which side is undone and what is logged.
// Signing in must come before any library access; several tests build project rows first so that
// they start unfiled.
std::string png_1x1() {
  const uint8_t px[4] = {10, 20, 30, 255};
  auto png = images::encode_png_rgba(px, 1, 1);
  return std::string(png.begin(), png.end());
}

class CatalogTest : public testing::SignedInTest {
 protected:
  void SetUp() override {
    open_seeded();
    // This is the id of the one live project row. Some tests later mark that row deleted, which
    // leaves the file open but without an identity.
    project_id = build().select("SELECT id FROM project WHERE deleted_at IS NULL")[0][0];
  }
  template <class... A>
  void lib(const std::string& sql, const A&... args) {
    with_user_library(states().library, [&](db::Connection& c) { c.execute(sql, args...); });
  }
  Rows lib_rows(const std::string& sql) {
    return with_user_library(states().library, [&](db::Connection& c) { return testing::rows(c, sql); });
  }
  int64_t lib_count(const std::string& sql) {
    return with_user_library(states().library, [&](db::Connection& c) { return c.query_int(sql); });
  }
  Rows project(const std::string& sql) { return build().select(sql); }

  // A library image; returns its hash.
  std::string lib_image(const std::string& bytes) {
    // The key is the SHA-256 of the bytes, so a test can name an image that is certainly absent by
    // hashing other bytes.
    const std::string hash = sha256_hex(bytes);
    with_user_library(states().library, [&](db::Connection& c) {
      auto st = c.prepare("INSERT INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/png', ?2, 't')");
      st.bind(1, hash).bind_blob(2, bytes);
      st.run();
    });
    return hash;
  }
  // A catalogue asset placed straight into the library.
  std::string asset(const std::string& kind, const std::string& name, const std::string& data,
                    const std::optional<std::string>& category = std::nullopt,
                    const std::optional<std::string>& image = std::nullopt) {
    // The id follows from the name, so names must be unique within a test. It also lets a test use
    // an id such as "asset_x" before the asset named "x" exists.
    const std::string id = "asset_" + name;
    lib("INSERT INTO filed_assets (id, kind, name, image_hash, data, category, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 't', 't')",
        id, kind, name, image, data, category);
    return id;
  }
  void link(const std::string& product, const std::string& alt, int position) {
    lib("INSERT INTO library_product_alt (product_asset_id, alt_asset_id, position) VALUES (?1, ?2, ?3)", product,
        alt, position);
  }
  // A price without a project is a master row, which applies everywhere; one with a project
  // applies there only. The two date texts decide between rows of the same scope: effective date
  // first, then created_at.
  void price(const std::string& asset_id, const std::optional<std::string>& project, double value,
             const std::string& currency, const std::string& effective, const std::string& created) {
    lib("INSERT INTO asset_prices (id, asset_id, project_id, value, currency, effective_date, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        new_uuid(), asset_id, project, value, currency, effective, created);
  }
  // The snapshot holds a unit price of 100 NOK, the values a reuse copies into the project. Text
  // passed as `extra` must begin with its own comma, since it is placed right before the closing
  // brace.
  static std::string alt_data(const std::string& extra = "") {
    return R"({"manufacturer":"Acme","model":null,"unitPrice":100.0,"currency":"NOK","qty":2.0,"unit":"pcs",)"
           R"("notes":null,"sourceUrl":null)" + extra + "}";
  }
  // Returns a temporary. Callers that need an lvalue for a single call wrap it in make_unique,
  // whose object lives until the end of the full expression and so outlasts the call.
  dispatch::Ctx ctx() { return dispatch::Ctx{states(), shell(), "main", "test", clock().as_clock()}; }
  // The lock covers only the fetching of the reference, so that a hook can be attached and a
  // command then run. The reference is good only while the library stays open.
  db::Connection& library_conn() {
    std::lock_guard lock(states().library.user_library.mutex);
    return states().library.user_library.value->db;
  }
  // Between two steps of a command: the project closed, or closed and
  // another file opened in its place.
  void close_or_replace(bool replace) {
    // This runs inside a statement hook, in the middle of a command. Replacing needs other.mosk on
    // disk already, so the test must have called make_other_project first.
    state::close_project(states().app);
    if (replace) ok("file_open", {{"path", file("other.mosk")}});
  }
  // What a command answers when its project goes midway: closed, or
  // closed with another file opened in its place.
  struct GoneCase {
    bool replace;
    Json error;
  };
  // Both errors are fixed in advance. The second names project.mosk, the file the command began
  // with, and not the file that took its place.
  std::vector<GoneCase> gone_cases() {
    return {{false, app_error("NoProjectOpen", "no project is currently open")},
            {true, app_error("Invalid", "invalid input: " + file("project.mosk") +
                                            " is no longer the open project; nothing was written")}};
  }
  // A second project file, made and closed again; the first one is open
  // again afterwards.
  void make_other_project(const std::function<void()>& fill = {}) {
    // The order matters: `fill` runs while other.mosk is the open project, so everything it builds
    // goes into that file. project_id keeps the first project's id throughout.
    state::close_project(states().app);
    open_seeded("other.mosk");
    if (fill) fill();
    state::close_project(states().app);
    ok("file_open", {{"path", file("project.mosk")}});
  }

  // A call that fails, with what it logged meanwhile.
  struct Refusal {
    Json error;
    std::string log;
  };
  // The command must finish before the captured text is fetched, so the error is stored first and
  // the log second. Callers unpack the two with a structured binding.
  Refusal err_logged(std::string name, Json args) {
    ::testing::internal::CaptureStderr();
    Json e = err(std::move(name), std::move(args));
    return {std::move(e), ::testing::internal::GetCapturedStderr()};
  }

  std::string project_id;
};

// ---- filing -------------------------------------------------------------------------

TEST_F(CatalogTest, FilingANewAlternativeMintsItsProductOnceAndStampsBoth) {
  const std::string product = build().product("Basin");
  build().sql("UPDATE products SET category = 'sanitaryware' WHERE id = ?1", product);
  ::testing::internal::CaptureStderr();
  // Signed out, creating an alternative succeeds, files nothing and logs nothing.
  ok("alternatives_create", {{"productId", product}, {"name", "Signed out"}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE library_asset_id IS NOT NULL")[0][0], "0");

  sign_in();
  // The first alternative created while signed in mints two assets, its own and its product's, and
  // both take the product's category.
  const std::string a1 = ok("alternatives_create", {{"productId", product}, {"name", "Round"}})["id"];
  Rows assets = lib_rows("SELECT kind, category, data FROM filed_assets ORDER BY kind");
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0][0], "alternative");
  EXPECT_EQ(assets[0][1], "sanitaryware");
  EXPECT_EQ(assets[1][1], "sanitaryware");
  // The snapshot is compared as text, which also fixes the order of its keys. altCount is 1
  // although the project now has two alternatives of this product, since the one made signed out
  // was never filed.
  EXPECT_EQ(assets[1][2], R"({"refCode":null,"category":"sanitaryware","aiSummary":null,"altCount":1,)"
                          R"("chosenAlt":null,"templateSpec":null,"fields":[]})");
  // Column 0 is the product's stamp and column 1 the alternative's. The link row in the library
  // must join exactly these two ids, at position 0.
  Rows stamps = project("SELECT p.library_asset_id, a.library_asset_id FROM alternatives a JOIN products p"
                        " ON p.id = a.product_id WHERE a.id = '" + a1 + "'");
  EXPECT_EQ(lib_rows("SELECT product_asset_id, alt_asset_id, position FROM library_product_alt"),
            (Rows{{stamps[0][0], stamps[0][1], "0"}}));
  // The product has no room, so the usage row's room label is NULL. One filing leaves one usage
  // row for this project, not one each for product and alternative.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_usage WHERE room_label IS NULL AND project_id = '" + project_id +
                      "'"),
            1);
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices"), 0);  // no unit price yet

  // The product is already stamped, so this filing reuses its asset and adds only one: 2 + 1 = 3.
  ok("alternatives_create", {{"productId", product}, {"name", "Square"}});
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets"), 3);
  // The one without a category is the second alternative: unlike the first, it was filed under a
  // product that already had its asset.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets WHERE kind = 'alternative' AND category IS NULL"), 1);
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM library_product_alt WHERE product_asset_id = '" + stamps[0][0] + "'"), 2);

  // Filing a stamped alternative again only touches its usage.
  catalog::file_alternative(*std::make_unique<dispatch::Ctx>(ctx()), a1);
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets"), 3);
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_usage"), 2);
}

TEST_F(CatalogTest, AFailedStampRemovesTheNewAssetsAndFailsTheCreateButKeepsTheAlternative) {
  sign_in();
  const std::string product = build().product("Tap");
  // The trigger sits in the project, not the library, so the library part of the filing goes
  // through and only writing the stamp afterwards fails.
  build().sql(
      "CREATE TRIGGER refuse_stamp BEFORE UPDATE OF library_asset_id ON alternatives"
      " BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
  const auto [refused, log] = err_logged("alternatives_create", {{"productId", product}, {"name", "Chrome"}});
  EXPECT_EQ(refused["tag"], "Sqlite");
  EXPECT_NE(refused["message"].get<std::string>().find("stamp refused"), std::string::npos) << refused;
  const std::string alt = project("SELECT id FROM alternatives WHERE name = 'Chrome'")[0][0];
  // Exactly one CRITICAL line means the stamp failure was reported once and the clean-up that
  // followed did not fail as well.
  size_t critical = 0;
  for (size_t at = log.find("CRITICAL"); at != std::string::npos; at = log.find("CRITICAL", at + 1)) ++critical;
  EXPECT_EQ(critical, 1u) << log;
  EXPECT_NE(log.find("[library] CRITICAL: .mosk stamp failed after library commit for alt " + alt), std::string::npos);
  // The product's asset was minted by the same filing, so it has to go too, along with the link
  // and usage rows.
  for (const char* table : {"filed_assets", "library_product_alt", "asset_usage", "asset_prices"})
    EXPECT_EQ(lib_count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  // The count proves the alternative survived. MAX over its single row is NULL only when that row
  // carries no stamp.
  EXPECT_EQ(project("SELECT COUNT(*), MAX(library_asset_id) IS NULL FROM alternatives WHERE id = '" + alt + "'"),
            (Rows{{"1", "1"}}));
}

// The project closed, or replaced by another file, between the library's
// commit and the stamp: the stamp fails (NoProjectOpen, or the other file
// is refused and left alone), the new library rows are deleted again, and
// the create fails while its alternative stays in its own file, unstamped.
TEST_F(CatalogTest, AProjectGoneBeforeTheStampUndoesTheFiling) {
  sign_in();
  make_other_project();
  const std::string product = build().product("Tap");
  for (const GoneCase& c : gone_cases()) {
    // The hook fires on the link row, a library write. The filing has read the alternative from
    // the first project by then, and the stamp is still to come.
    testing::OnStatement midway(library_conn(), "INSERT INTO library_product_alt", [&] { close_or_replace(c.replace); });
    const auto [e, log] = err_logged("alternatives_create", {{"productId", product}, {"name", "Chrome"}});
    EXPECT_TRUE(midway.fired());
    EXPECT_EQ(e, c.error) << log;
    EXPECT_NE(log.find("compensating by deleting the newly minted library asset(s): " +
                       e["message"].get<std::string>() + "\n"),
              std::string::npos)
        << log;
    for (const char* table : {"filed_assets", "library_product_alt", "asset_usage", "asset_prices"})
      EXPECT_EQ(lib_count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // The replacement file must hold no stamp. It is then closed so that the first file can be
    // reopened for the last check.
    if (c.replace) {
      EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE library_asset_id IS NOT NULL")[0][0], "0");
      state::close_project(states().app);
    }
    ok("file_open", {{"path", file("project.mosk")}});
    EXPECT_EQ(project("SELECT COUNT(*), MAX(library_asset_id) IS NULL FROM alternatives WHERE name = 'Chrome'"),
              (Rows{{"1", "1"}}));
    // Removing the alternative lets the next case create the same name again and still expect a
    // count of 1.
    build().sql("DELETE FROM alternatives WHERE name = 'Chrome'");
  }
}

// A product image the project does not hold fails the filing; the
// alternative's own image, copied first, stays in the library.
TEST_F(CatalogTest, AMissingProductImageFailsTheFilingAfterTheGalleryImageIsCopied) {
  const std::string product = build().product("Lamp");
  // The alternative is created signed out, so it is not filed yet; the filing happens later, once
  // the images are arranged.
  const std::string alt = ok("alternatives_create", {{"productId", product}, {"name", "Brass"}})["id"];
  const std::string gallery = build().image(png_1x1());
  build().sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 't')", alt,
              gallery);
  // Sixty-four letters have the length of a SHA-256 hex digest, but no image is stored under them.
  const std::string missing = std::string(64, 'a');
  build().sql("UPDATE products SET image_hash = ?1 WHERE id = ?2", missing, product);
  sign_in();
  // file_alternative is called directly here, not through the dispatcher, so the failure arrives
  // as a thrown AppError and not as a JSON error.
  try {
    catalog::file_alternative(*std::make_unique<dispatch::Ctx>(ctx()), alt);
    FAIL() << "filing succeeded";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
    EXPECT_NE(std::string(e.what()).find("project image not found: " + missing), std::string::npos) << e.what();
  }
  EXPECT_EQ(lib_rows("SELECT hash FROM images"), (Rows{{gallery}}));
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets"), 0);
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE library_asset_id IS NOT NULL")[0][0], "0");
}

// A library write that fails after the project change committed is the
// command's error, as the library gave it; the project keeps the change.
TEST_F(CatalogTest, ALibraryFollowUpThatFailsIsTheCommandsErrorAndTheChangeStays) {
  sign_in();
  const std::string product = build().product("Shelf");
  const std::string stamped = build().alternative(product, "Oak", 1.0);
  // The stamp points to an asset the library does not hold. That is enough here, because it makes
  // a price change go on to the library, where the trigger refuses the insert.
  build().sql("UPDATE alternatives SET library_asset_id = 'asset_x' WHERE id = ?1", stamped);
  struct Case {
    std::string refused_write;  // the library statement a trigger refuses
    std::string command;
    Json args;
    std::string kept;  // counts the project's committed change
  };
  // Both price cases refuse an INSERT because the library has no price row for this alternative
  // yet. The last case also shows the project change at work: "sek" is stored as SEK.
  const Case cases[] = {
      {"INSERT ON filed_assets", "alternatives_create", {{"productId", product}, {"name", "Walnut"}},
       "SELECT COUNT(*) FROM alternatives WHERE name = 'Walnut' AND deleted_at IS NULL"},
      {"INSERT ON asset_prices", "alternatives_update_field", {{"id", stamped}, {"field", "unit_price"}, {"value", 42}},
       "SELECT COUNT(*) FROM alternatives WHERE id = '" + stamped + "' AND unit_price = 42"},
      {"INSERT ON asset_prices", "alternatives_update_field", {{"id", stamped}, {"field", "currency"}, {"value", "sek"}},
       "SELECT COUNT(*) FROM alternatives WHERE id = '" + stamped + "' AND currency = 'SEK'"},
  };
  for (const Case& c : cases) {
    // The trigger is made for one case and dropped at its end, so each command meets only the
    // refusal meant for it.
    lib("CREATE TRIGGER refuse BEFORE " + c.refused_write + " BEGIN SELECT RAISE(ABORT, 'library refused'); END");
    const Json e = err(c.command, c.args);
    EXPECT_EQ(e["tag"], "Sqlite") << c.command << " " << e;
    EXPECT_NE(e["message"].get<std::string>().find("library refused"), std::string::npos) << c.command << " " << e;
    EXPECT_EQ(project(c.kept), (Rows{{"1"}})) << c.command;
    lib("DROP TRIGGER refuse");
  }
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets") + lib_count("SELECT COUNT(*) FROM asset_prices"), 0);
}

TEST_F(CatalogTest, TwoFilingsOfOneAlternativeAtOnceLeaveOneAsset) {
  const std::string product = build().product("Lamp");
  const std::string alt = build().alternative(product, "Brass", 120.0);
  sign_in();
  for (int round = 0; round < 20; ++round) {
    // Each round needs a new alternative that has never been filed; building it directly, not by
    // command, leaves it without a stamp for the two threads to compete over.
    const std::string a = build().alternative(product, "Brass " + std::to_string(round), 120.0);
    // Each thread makes its own context and shares only the alternative's id and the application
    // state.
    auto file = [&] {
      dispatch::Ctx c = ctx();
      catalog::file_alternative(c, a);
    };
    std::thread t1(file), t2(file);
    t1.join();
    t2.join();
    // If both threads found the alternative unstamped and each minted an asset, this count would
    // be 2.
    ASSERT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets WHERE kind = 'alternative' AND name = 'Brass " +
                        std::to_string(round) + "'"),
              1);
  }
  // The first round also has both threads minting the product's asset; later rounds must find it
  // by its stamp, so there is one after 20 rounds.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets WHERE kind = 'product'"), 1);
  // One price row per round gives 20. The alternative "Brass" built before the loop has the same
  // price but is never filed, or the count would be 21.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices WHERE currency = 'EUR' AND value = 120"), 20);
  (void)alt;
}

TEST_F(CatalogTest, AProductTemplateCarriesItsSettingsAndFieldValuesByDefinitionId) {
  const std::string product = build().product("Oak floor", "Hall");
  EXPECT_TRUE(ok("library_file_product_template", {{"productId", product}}).is_null());  // signed out
  sign_in();
  EXPECT_TRUE(ok("library_file_product_template", {{"productId", product}}).is_null());
  // The two definitions give one field that will have a value and one that will not, in a fixed
  // order by position.
  build().sql(
      "INSERT INTO field_defs (id, scope, key, label, type, options, goal_bearing, position, created_at, updated_at)"
      " VALUES ('fd1', 'core', 'thickness', 'Thickness', 'number', '[]', 1, 1, 't', 't'),"
      " ('fd2', 'core', 'finish', 'Finish', 'text', '[]', 0, 2, 't', 't')");
  const std::string other = build().product("Tiles", "Bath");
  build().sql(
      "INSERT INTO product_fields (product_id, field_def_id, position) VALUES (?1, 'fd1', 1), (?1, 'fd2', 2)",
      other);
  // The specification holds 12.5 under the definition's id and 99 under its key. The filed value
  // must be 12.5, which shows that the id is what is looked up.
  build().sql("UPDATE products SET spec_json = ?1, waste_factor_pct = 10 WHERE id = ?2",
              R"({"fd1": 12.5, "thickness": 99})", other);
  ok("library_file_product_template", {{"productId", other}});
  Rows filed = lib_rows("SELECT data FROM filed_assets WHERE name = 'Tiles'");
  ASSERT_EQ(filed.size(), 1u);
  Json data = Json::parse(filed[0][0]);
  EXPECT_EQ(data["altCount"], 0);
  EXPECT_EQ(data["templateSpec"]["room"], "Bath");
  EXPECT_EQ(data["templateSpec"]["wasteFactorPct"], 10.0);
  ASSERT_EQ(data["fields"].size(), 2u);
  EXPECT_EQ(data["fields"][0]["key"], "thickness");
  EXPECT_EQ(data["fields"][0]["value"], 12.5);
  // A field without a value is still carried in the template, with null, so its definition is not
  // lost.
  EXPECT_TRUE(data["fields"][1]["value"].is_null());
  // Filed again: the usage row's time moves, nothing new.
  clock().advance_ms(1000);
  ok("library_file_product_template", {{"productId", other}});
  // The two assets are the Oak floor and Tiles products; filing Tiles again added none.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM filed_assets"), 2);
  // Only the row of Tiles moved: first_used_at keeps the first filing's time and last_used_at is
  // one second later. Oak floor was filed once, so its two times are equal.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_usage WHERE first_used_at < last_used_at"), 1);
  EXPECT_EQ(err("library_file_product_template", {{"productId", "nope"}}),
            app_error("Invalid", "invalid input: product not found: nope"));
}

// ---- listing ------------------------------------------------------------------------

TEST_F(CatalogTest, TheListingGroupsAlternativesUsageAndPrices) {
  Json closed = ok("library_catalog_list");
  EXPECT_EQ(closed, (Json{{"currentProjectId", nullptr}, {"libraryOpen", false}, {"products", Json::array()}}));
  sign_in();
  const std::string sofa = asset("product", "sofa", "{}", "furniture_ffe");
  const std::string bed = asset("product", "Bed", "{}");
  const std::string a = asset("alternative", "a", alt_data());
  // A snapshot that does not parse must not drop the alternative from the listing; its details
  // come out as null, and its quantity as 0.
  const std::string b = asset("alternative", "b", "not json");
  const std::string gone = asset("alternative", "gone", alt_data());
  const std::string blank = asset("alternative", "blank", R"({"currency":"","qty":1.0})");
  lib("UPDATE filed_assets SET dismissed_at = 't' WHERE id = ?1", gone);
  // The links are inserted out of order, so the listing has to sort by position. The dismissed
  // asset holds position 0 and must vanish without leaving a gap, so `a` becomes the first
  // alternative.
  link(sofa, b, 2);
  link(sofa, a, 1);
  link(sofa, gone, 0);
  link(sofa, blank, 3);
  auto usage = [&](const std::string& id, const std::string& pid, const std::string& pname,
                   const std::optional<std::string>& room) {
    lib("INSERT INTO asset_usage (id, asset_id, project_id, project_name, room_label, first_used_at, last_used_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, 't', 't')",
        new_uuid(), id, pid, pname, room);
  };
  // The product and its alternative `a` both record the Hall in p2, and usedIn shows that pair
  // once. The usage of the dismissed alternative in p9 does not appear at all.
  usage(sofa, "p2", "beta", "Hall");
  usage(a, "p2", "beta", "Hall");
  usage(a, "p1", "Alpha", std::nullopt);
  usage(b, "p1", "Alpha", "Attic");
  usage(gone, "p9", "Gone", std::nullopt);
  // A project row with an older date beats a newer master row; ties go to
  // the later created_at; another project's rows never apply.
  price(a, project_id, 80, "NOK", "2024-01-01", "2024-01-01");
  // For `a` the project's 80 NOK from 2024 wins over this master price of 90 EUR from 2025: scope
  // is decided before date.
  price(a, std::nullopt, 90, "EUR", "2025-01-01", "2025-01-01");
  price(b, std::nullopt, 10, "EUR", "2024-05-05", "2024-05-05T01");
  // Both master rows of `b` share an effective date, so the later created_at decides and 11 is
  // listed, not 10.
  price(b, std::nullopt, 11, "EUR", "2024-05-05", "2024-05-05T02");
  price(blank, "other", 5, "EUR", "2024-01-01", "2024-01-01");

  Json listing = ok("library_catalog_list");
  EXPECT_EQ(listing["currentProjectId"], project_id);
  ASSERT_EQ(listing["products"].size(), 2u);
  EXPECT_EQ(listing["products"][0]["name"], "Bed");
  EXPECT_EQ(listing["products"][0]["altCount"], 0);
  const Json& s = listing["products"][1];
  EXPECT_EQ(s["altCount"], 3);
  EXPECT_EQ(s["usedIn"], Json::parse(R"([{"projectId":"p1","projectName":"Alpha","roomLabel":null},
      {"projectId":"p1","projectName":"Alpha","roomLabel":"Attic"},
      {"projectId":"p2","projectName":"beta","roomLabel":"Hall"}])"));
  EXPECT_EQ(s["alternatives"][0], (Json{{"id", a}, {"name", "a"}, {"manufacturer", "Acme"}, {"qty", 2.0},
                                        {"unit", "pcs"}, {"currency", "NOK"}, {"imageHash", nullptr}, {"price", 80.0}}));
  EXPECT_EQ(s["alternatives"][1], (Json{{"id", b}, {"name", "b"}, {"manufacturer", nullptr}, {"qty", 0.0},
                                        {"unit", nullptr}, {"currency", nullptr}, {"imageHash", nullptr},
                                        {"price", 11.0}}));
  // An empty currency text reads as null. The only price row of this asset belongs to another
  // project, so it has no price.
  EXPECT_TRUE(s["alternatives"][2]["currency"].is_null());
  EXPECT_TRUE(s["alternatives"][2]["price"].is_null());

  // With its project row marked deleted, the open file has no project id. Project prices then
  // apply to nobody, and `a` falls back from 80 to the master's 90.
  dispatch::write(*std::make_unique<dispatch::Ctx>(ctx()),
                  [](dispatch::Write& w) { w.conn.execute("UPDATE project SET deleted_at = 't'"); });
  Json no_project = ok("library_catalog_list");
  EXPECT_TRUE(no_project["currentProjectId"].is_null());
  EXPECT_EQ(no_project["products"][1]["alternatives"][0]["price"], 90.0);
}

// ---- prices -------------------------------------------------------------------------

TEST_F(CatalogTest, PriceEditsAreCheckedBeforeAnythingIsWritten) {
  sign_in();
  const std::string alt = asset("alternative", "a", alt_data());
  const std::string prod = asset("product", "p", "{}");
  struct Case {
    Json args;
    std::string message;
  };
  // Each case breaks one rule and names it. The scope is matched by exact case, and " no " is
  // quoted untrimmed in the message although it fails for having two letters once trimmed.
  const std::vector<Case> cases = {
      {{{"assetId", alt}, {"value", 1}, {"currency", "NOK"}, {"scope", "ThisProject"}},
       "price edit scope must be 'thisProject' or 'everywhere' (got 'ThisProject')"},
      {{{"assetId", alt}, {"value", 1}, {"currency", "NO1"}, {"scope", "everywhere"}},
       "currency must be a 3-letter ISO code (got 'NO1')"},
      {{{"assetId", alt}, {"value", 1}, {"currency", " no "}, {"scope", "everywhere"}},
       "currency must be a 3-letter ISO code (got ' no ')"},
      {{{"assetId", alt}, {"value", -0.01}, {"currency", "NOK"}, {"scope", "everywhere"}},
       "price must be a finite number >= 0"},
      {{{"assetId", prod}, {"value", 1}, {"currency", "NOK"}, {"scope", "everywhere"}},
       "only an alternative catalog asset can carry a price"},
      {{{"assetId", "asset_none"}, {"value", 1}, {"currency", "NOK"}, {"scope", "everywhere"}},
       "catalog asset not found: asset_none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err("catalog_update_price", c.args), app_error("Invalid", "invalid input: " + c.message)) << c.args;
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices"), 0);

  // Negative zero equals zero and so passes the "at least 0" rule. The currency is trimmed and
  // upper-cased before it is stored, and a this-project price carries the project's id.
  Json edit = ok("catalog_update_price", {{"assetId", alt}, {"value", -0.0}, {"currency", " nok "}, {"scope", "thisProject"}});
  EXPECT_EQ(edit, (Json{{"assetId", alt}, {"resolvedPrice", -0.0}}));
  EXPECT_EQ(lib_rows("SELECT currency, project_id FROM asset_prices"), (Rows{{"NOK", project_id}}));
}

TEST_F(CatalogTest, TheMirrorWritesTheResolvedRowsCurrencyAndAFailedMirrorUnwinds) {
  sign_in();
  const std::string asset_id = asset("alternative", "a", alt_data());
  const std::string product = build().product("Chair");
  const std::string alt = build().alternative(product, "Oak", 1.0);
  build().sql("UPDATE alternatives SET library_asset_id = ?1, currency = 'SEK' WHERE id = ?2", asset_id, alt);
  price(asset_id, project_id, 100, "NOK", "2024-01-01", "2024-01-01");

  // The new 50 EUR is stored as a master row, yet the project's own 100 NOK still wins. The mirror
  // must write that resolved pair, neither the 50 EUR just entered nor the SEK the alternative
  // had.
  Json edit = ok("catalog_update_price", {{"assetId", asset_id}, {"value", 50}, {"currency", "EUR"}, {"scope", "everywhere"}});
  EXPECT_EQ(edit["resolvedPrice"], 100.0);
  EXPECT_EQ(project("SELECT unit_price, currency FROM alternatives WHERE id = '" + alt + "'"), (Rows{{"100.0", "NOK"}}));

  // The trigger refuses the mirror into the project, after the library has already stored the new
  // price row.
  build().sql(
      "CREATE TRIGGER refuse_price BEFORE UPDATE OF unit_price ON alternatives"
      " BEGIN SELECT RAISE(ABORT, 'no'); END");
  ::testing::internal::CaptureStderr();
  Json e = err("catalog_update_price", {{"assetId", asset_id}, {"value", 7}, {"currency", "EUR"}, {"scope", "everywhere"}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(e["tag"], "Sqlite");
  // The log gives the resolved price, 100, and not the 7 that was entered, because the project row
  // still decides.
  EXPECT_NE(log.find("(scope=Everywhere, resolved_price=Some(100.0)); compensating by deleting"), std::string::npos)
      << log;
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices WHERE value = 7"), 0);

  // Without a project: "everywhere" is stored, "thisProject" refused.
  dispatch::write(*std::make_unique<dispatch::Ctx>(ctx()),
                  [](dispatch::Write& w) { w.conn.execute("UPDATE project SET deleted_at = 't'"); });
  // With no project identity the 100 NOK row no longer applies, so the new master price of 60 is
  // the one resolved.
  EXPECT_EQ(ok("catalog_update_price", {{"assetId", asset_id}, {"value", 60}, {"currency", "eur"}, {"scope", "everywhere"}})
                ["resolvedPrice"],
            60.0);
  EXPECT_EQ(err("catalog_update_price", {{"assetId", asset_id}, {"value", 1}, {"currency", "EUR"}, {"scope", "thisProject"}}),
            app_error("Invalid", "invalid input: cannot set a this-project price with no project open"));
}

// The mirror goes only into the project whose price it resolved: a file
// opened in its place between the append and the mirror is refused and left
// as it was, and a project closed then is NoProjectOpen; either way the
// appended row is deleted again and the edit fails.
TEST_F(CatalogTest, APriceMirrorStaysWithTheProjectItWasResolvedFor) {
  sign_in();
  const std::string asset_id = asset("alternative", "a", alt_data());
  std::string other_alt;
  make_other_project([&] {
    // The other file's alternative carries the same asset id on purpose. A mirror sent to the
    // wrong project would find it and turn its 7 into 50.
    other_alt = build().alternative(build().product("Chair"), "Oak", 7.0);
    build().sql("UPDATE alternatives SET library_asset_id = ?1 WHERE id = ?2", asset_id, other_alt);
  });
  const std::string alt = build().alternative(build().product("Chair"), "Oak", 1.0);
  build().sql("UPDATE alternatives SET library_asset_id = ?1 WHERE id = ?2", asset_id, alt);
  for (const GoneCase& c : gone_cases()) {
    // The hook fires on the price insert, when the edit already belongs to the first project but
    // its mirror has not been written.
    testing::OnStatement midway(library_conn(), "INSERT INTO asset_prices", [&] { close_or_replace(c.replace); });
    const auto [e, log] = err_logged(
        "catalog_update_price", {{"assetId", asset_id}, {"value", 50}, {"currency", "NOK"}, {"scope", "thisProject"}});
    EXPECT_TRUE(midway.fired());
    EXPECT_EQ(e, c.error) << log;
    EXPECT_NE(log.find("(scope=ThisProject, resolved_price=Some(50.0)); compensating by deleting"), std::string::npos)
        << log;
    // The this-project row was the only price row, so an empty table means the appended one was
    // taken back.
    EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices"), 0);
    if (c.replace) {
      EXPECT_EQ(project("SELECT unit_price FROM alternatives WHERE id = '" + other_alt + "'"), (Rows{{"7.0"}}));
      state::close_project(states().app);
    }
    // The first file is opened again to see that its own alternative still costs 1, and so that
    // the next case starts from it.
    ok("file_open", {{"path", file("project.mosk")}});
    EXPECT_EQ(project("SELECT unit_price FROM alternatives WHERE id = '" + alt + "'"), (Rows{{"1.0"}}));
  }
}

TEST_F(CatalogTest, AProjectPriceChangeUpdatesThisProjectsNewestRow) {
  const std::string asset_id = "asset_x";
  const std::string product = build().product("Chair");
  const std::string alt = build().alternative(product, "Oak", 1.0);
  build().sql("UPDATE alternatives SET library_asset_id = ?1 WHERE id = ?2", asset_id, alt);
  ok("alternatives_update_field", {{"id", alt}, {"field", "unit_price"}, {"value", 5}});  // signed out: nothing
  sign_in();
  // This creates the asset under the id "asset_x", which the alternative has carried since before
  // the sign-in.
  asset("alternative", "x", alt_data());
  price(asset_id, project_id, 1, "EUR", "2024-01-01", "2024-01-01");
  price(asset_id, project_id, 2, "EUR", "2024-02-01", "2024-02-01");
  // The change rewrites a row and appends none: of the rows 1 and 2, the one dated February
  // becomes 42.
  ok("alternatives_update_field", {{"id", alt}, {"field", "unit_price"}, {"value", 42}});
  // The newest row takes the value and today's date; the older one stays.
  EXPECT_EQ(lib_rows("SELECT value, effective_date FROM asset_prices ORDER BY value"),
            (Rows{{"1.0", "2024-01-01"}, {"42.0", format_rfc3339(clock().now())}}));
  // Clearing the project's price leaves both library rows in place; an empty price is not passed
  // on.
  ok("alternatives_update_field", {{"id", alt}, {"field", "unit_price"}, {"value", nullptr}});
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices"), 2);
}

// ---- text edits ---------------------------------------------------------------------

TEST_F(CatalogTest, TextEditsCheckTheFieldAndMirrorIntoStampedRows) {
  sign_in();
  const std::string alt_asset = asset("alternative", "a", alt_data());
  const std::string prod_asset = asset("product", "p", R"({"altCount":0})");
  const std::string product = build().product("Chair");
  const std::string alt = build().alternative(product, "Oak");
  build().sql("UPDATE alternatives SET library_asset_id = ?1 WHERE id = ?2", alt_asset, alt);
  build().sql("UPDATE products SET library_asset_id = ?1 WHERE id = ?2", prod_asset, product);

  // The helper uses `call`, whose value holds the answer or the error alike, so one lambda serves
  // the edits that pass and those that are refused.
  auto edit = [&](const std::string& id, const std::string& field, const Json& value) {
    return call("catalog_update_text_field", {{"assetId", id}, {"field", field}, {"value", value}});
  };
  EXPECT_EQ(edit(alt_asset, "Name", "x").value,
            app_error("Invalid", "invalid input: field 'Name' is not a catalog text field"));
  // The field is a valid one, but it belongs to alternatives, so the asset's kind is checked as
  // well as the name.
  EXPECT_EQ(edit(prod_asset, "model", "x").value,
            app_error("Invalid", "invalid input: field 'model' only applies to an alternative catalog asset"));
  EXPECT_EQ(edit(alt_asset, "name", "  ").value,
            app_error("Invalid", "invalid input: catalog asset name cannot be empty"));
  EXPECT_EQ(edit(alt_asset, "category", "Glazing").value["tag"], "Invalid");

  // The answer carries the trimmed text, which is also what the library and the mirror store.
  EXPECT_EQ(edit(alt_asset, "name", " Walnut ").value,
            (Json{{"assetId", alt_asset}, {"field", "name"}, {"value", "Walnut"}}));
  ok("catalog_update_text_field", {{"assetId", alt_asset}, {"field", "manufacturer"}, {"value", nullptr}});
  ok("catalog_update_text_field", {{"assetId", prod_asset}, {"field", "category"}, {"value", "cat_x"}});
  EXPECT_EQ(project("SELECT name, manufacturer FROM alternatives WHERE id = '" + alt + "'"), (Rows{{"Walnut", "NULL"}}));
  EXPECT_EQ(project("SELECT category FROM products WHERE id = '" + product + "'"), (Rows{{"cat_x"}}));
  // A product's category is kept twice in the library, in its own column and inside the snapshot,
  // and an edit has to change both.
  EXPECT_EQ(Json::parse(lib_rows("SELECT data FROM filed_assets WHERE id = '" + prod_asset + "'")[0][0])["category"],
            "cat_x");
  EXPECT_TRUE(Json::parse(lib_rows("SELECT data FROM filed_assets WHERE id = '" + alt_asset + "'")[0][0])
                  ["manufacturer"].is_null());

  // A product snapshot that does not read fails the category edit whole.
  lib("UPDATE filed_assets SET data = 'broken', category = 'doors' WHERE id = ?1", prod_asset);
  // The snapshot cannot be rewritten, so the column must not change either: it stays at "doors"
  // and the two copies do not drift apart.
  EXPECT_EQ(edit(prod_asset, "category", "windows").value["tag"], "Json");
  EXPECT_EQ(lib_rows("SELECT category FROM filed_assets WHERE id = '" + prod_asset + "'"), (Rows{{"doors"}}));

  // Without a project the master edit stands, and the call fails with the mirror's error after a CRITICAL line.
  states().app.value.reset();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(edit(alt_asset, "unit", " m2 ").value["tag"], "NoProjectOpen");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[library] CRITICAL: .mosk mirror failed after master text-field commit for asset " + alt_asset +
                     " (field=unit); the master edit stands, but the open project's .mosk row is now stale until "
                     "the next successful edit: "),
            std::string::npos)
      << log;
  // The library already held the trimmed "m2" when the mirror failed. Unlike a price edit, a text
  // edit is not taken back.
  EXPECT_EQ(Json::parse(lib_rows("SELECT data FROM filed_assets WHERE id = '" + alt_asset + "'")[0][0])["unit"], "m2");
}

// ---- reuse --------------------------------------------------------------------------

TEST_F(CatalogTest, ReusingAProductBuildsItWholeInTheProject) {
  sign_in();
  const std::string good = lib_image(png_1x1());
  // These bytes are stored as an image but do not decode. The reuse logs that and goes on with a
  // product that has no image, where a missing image row would make it fail.
  const std::string bad = lib_image("not a picture");
  const std::string master = asset("product", "Window", R"({"altCount":3,"templateSpec":{"room":"Hall",)"
                                   R"("targetDimUnit":"mm","wasteFactorPct":5.0}})", "Glazing", bad);
  const std::string a1 = asset("alternative", "One", alt_data(), std::nullopt, good);
  const std::string a2 = asset("alternative", "Two", alt_data());
  // The second alternative is linked first, so the order "One", "Two" in the project can only come
  // from the positions.
  link(master, a2, 1);
  link(master, a1, 0);

  ::testing::internal::CaptureStderr();
  // The stored category "Glazing" differs from the controlled value only in case, so the reuse
  // logs the mismatch and gives the new product "glazing".
  Json product = ok("catalog_reuse_product", {{"masterAssetId", master}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("master category \"Glazing\" is a case mismatch for the controlled value \"glazing\""),
            std::string::npos);
  EXPECT_NE(log.find("cannot decode library image " + bad), std::string::npos);
  const std::string id = product["id"];
  EXPECT_EQ(product["category"], "glazing");
  EXPECT_TRUE(product["image_hash"].is_null());
  EXPECT_EQ(product["room"], "Hall");
  EXPECT_EQ(product["waste_factor_pct"], 5.0);
  EXPECT_EQ(project("SELECT name, library_asset_id, currency, unit_price, manufacturer FROM alternatives"
                    " WHERE product_id = '" + id + "' ORDER BY position"),
            (Rows{{"One", a1, "NOK", "100.0", "Acme"}, {"Two", a2, "NOK", "100.0", "Acme"}}));
  // Only "One" has a library image, so there is a single image row, at position 0.
  EXPECT_EQ(project("SELECT ai.hash, ai.position FROM alternative_images ai JOIN alternatives a ON a.id = ai.alt_id"
                    " WHERE a.product_id = '" + id + "'"),
            (Rows{{good, "0"}}));
  // Usage is recorded for the two alternatives and not for the master product. The room label
  // comes from the template's room.
  EXPECT_EQ(lib_rows("SELECT asset_id, room_label FROM asset_usage ORDER BY asset_id"),
            (Rows{{a1, "Hall"}, {a2, "Hall"}}));
  ::testing::internal::CaptureStderr();
  ok("catalog_reuse_product", {{"masterAssetId", master}});
  ::testing::internal::GetCapturedStderr();
  // The second reuse makes another product in the same project, but the asset's price row from the
  // first reuse serves for both.
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices WHERE asset_id = '" + a1 + "'"), 1);
}

TEST_F(CatalogTest, AReuseThatCannotFinishLeavesNoProduct) {
  sign_in();
  const std::string before = project("SELECT COUNT(*) FROM products")[0][0];
  const std::string missing = sha256_hex("absent");
  const std::string m1 = asset("product", "m1", "{}", std::nullopt);
  // Foreign keys are switched off for one update, so that the asset can point to an image the
  // library does not hold, and switched on again before the command runs.
  lib("PRAGMA foreign_keys = OFF");
  lib("UPDATE filed_assets SET image_hash = ?1 WHERE id = ?2", missing, m1);
  lib("PRAGMA foreign_keys = ON");
  EXPECT_EQ(err("catalog_reuse_product", {{"masterAssetId", m1}}),
            app_error("Invalid", "invalid input: library image not found: " + missing));

  const std::string m2 = asset("product", "m2", "{}");
  // The valid child comes first and the blank name second, so the failure strikes when one
  // alternative already exists and has to be removed again.
  link(m2, asset("alternative", "ok", alt_data()), 0);
  link(m2, asset("alternative", " ", alt_data()), 1);
  EXPECT_EQ(err("catalog_reuse_product", {{"masterAssetId", m2}}),
            app_error("Invalid", "invalid input: alternative name cannot be empty"));
  EXPECT_EQ(project("SELECT COUNT(*) FROM products")[0][0], before);
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE name = 'ok'")[0][0], "0");

  // Neither argument is usable here, and the error is about the asset: its kind is checked before
  // the target product is looked up.
  EXPECT_EQ(err("catalog_reuse_alternative", {{"masterAssetId", m2}, {"targetProductId", "x"}}),
            app_error("Invalid", "invalid input: asset " + m2 + " is a 'product' catalog asset, not an alternative"));
  const std::string alt = asset("alternative", "solo", alt_data());
  EXPECT_EQ(err("catalog_reuse_alternative", {{"masterAssetId", alt}, {"targetProductId", "x"}}),
            app_error("Invalid", "invalid input: product not found: x"));
  const std::string product = build().product("Table");
  Json reused = ok("catalog_reuse_alternative", {{"masterAssetId", alt}, {"targetProductId", product}});
  EXPECT_EQ(reused["name"], "solo");
  EXPECT_EQ(reused["currency"], "NOK");
  // A reuse of an alternative starts its price history in the library: the snapshot's 100 is
  // stored as a row of this project, not as a master price.
  EXPECT_EQ(lib_rows("SELECT project_id, value FROM asset_prices WHERE asset_id = '" + alt + "'"),
            (Rows{{project_id, "100.0"}}));
}

// Without a readable project identity the reuse still makes its rows, but
// links them to nothing and records no usage or price in the library.
TEST_F(CatalogTest, AReuseInAProjectWithoutIdentityLinksNothing) {
  sign_in();
  const std::string alt = asset("alternative", "solo", alt_data());
  const std::string master = asset("product", "m", "{}");
  link(master, asset("alternative", "child", alt_data()), 0);
  const std::string product = build().product("Table");
  dispatch::write(*std::make_unique<dispatch::Ctx>(ctx()),
                  [](dispatch::Write& w) { w.conn.execute("UPDATE project SET deleted_at = 't'"); });

  Json reused = ok("catalog_reuse_alternative", {{"masterAssetId", alt}, {"targetProductId", product}});
  // The details are still copied from the master asset although the link is left out.
  EXPECT_EQ(reused["currency"], "NOK");
  ::testing::internal::CaptureStderr();
  Json made = ok("catalog_reuse_product", {{"masterAssetId", master}});
  ::testing::internal::GetCapturedStderr();
  // The product itself is linked to its master by the reuse, not by filing.
  EXPECT_EQ(project("SELECT library_asset_id FROM products WHERE id = '" + made["id"].get<std::string>() + "'"),
            (Rows{{master}}));
  // Both ways of reusing an alternative, directly and as the child of a product, must leave the
  // stamp empty.
  EXPECT_EQ(project("SELECT name, library_asset_id IS NULL FROM alternatives WHERE name IN ('solo', 'child')"
                    " ORDER BY name"),
            (Rows{{"child", "1"}, {"solo", "1"}}));
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_usage"), 0);
  EXPECT_EQ(lib_count("SELECT COUNT(*) FROM asset_prices"), 0);
}

// A product reuse that fails once its product exists logs the roll-back
// line, with the product's id and the error, and leaves no product.
TEST_F(CatalogTest, AProductReuseThatFailsLateLogsItsRollBack) {
  sign_in();
  const std::string missing = sha256_hex("absent");
  const std::string no_image = asset("product", "no-image", "{}");
  lib("PRAGMA foreign_keys = OFF");
  lib("UPDATE filed_assets SET image_hash = ?1 WHERE id = ?2", missing, no_image);
  lib("PRAGMA foreign_keys = ON");
  // The template is valid JSON; the waste factor of 150 is what gets refused, where 5 and 10 are
  // accepted in other tests. It is applied only after the product exists.
  const std::string bad_template =
      asset("product", "bad-template", R"({"altCount":0,"templateSpec":{"targetDimUnit":"mm","wasteFactorPct":150.0}})");
  const std::string blank_child = asset("product", "blank-child", "{}");
  link(blank_child, asset("alternative", "fine", alt_data()), 0);
  link(blank_child, asset("alternative", " ", alt_data()), 1);
  // A dismissed child, or one that is no catalogue alternative, ends the
  // reuse when its turn comes, after the alternatives before it were made.
  const std::string dismissed_child = asset("product", "dismissed-child", "{}");
  link(dismissed_child, asset("alternative", "kept", alt_data()), 0);
  const std::string gone = asset("alternative", "Gone", alt_data());
  link(dismissed_child, gone, 1);
  lib("UPDATE filed_assets SET dismissed_at = 't' WHERE id = ?1", gone);
  const std::string image_child = asset("product", "image-child", "{}");
  const std::string picture = asset("image", "Picture", "{}");
  link(image_child, picture, 0);
  const std::string products_before = project("SELECT COUNT(*) FROM products")[0][0];

  // Only these two masters have their full message checked; for the other three the Invalid tag is
  // enough.
  const std::map<std::string, std::string> messages{
      {dismissed_child, "invalid input: catalog asset not found: " + gone},
      {image_child, "invalid input: asset " + picture + " is a 'image' catalog asset, not an alternative"}};
  for (const std::string& master : {no_image, bad_template, blank_child, dismissed_child, image_child}) {
    const auto [e, log] = err_logged("catalog_reuse_product", {{"masterAssetId", master}});
    EXPECT_EQ(e["tag"], "Invalid") << master << " " << e;
    if (auto m = messages.find(master); m != messages.end()) {
      EXPECT_EQ(e["message"], m->second) << master;
    }
    // The new product's id never reaches the caller when the command fails, so it is cut out of
    // the log, between this fixed head and the tail. Comparing the rest of the log with the tail
    // also proves that nothing was logged after it.
    const std::string head = "[library] reuse: product assembly failed for new product ";
    const std::string tail = ", rolling back the create (cascades to any alts already created under it): " +
                             e["message"].get<std::string>() + "\n";
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << master << "\n" << log;
    const size_t id_end = log.find(", rolling back", at);
    const std::string id = log.substr(at + head.size(), id_end - at - head.size());
    EXPECT_EQ(log.substr(id_end), tail) << master;
    EXPECT_EQ(project("SELECT COUNT(*) FROM products WHERE id = '" + id + "'"), (Rows{{"0"}})) << master;
  }
  EXPECT_EQ(project("SELECT COUNT(*) FROM products")[0][0], products_before);
  // These two children were made before the failing one in their product, so their absence shows
  // that deleting the product took its alternatives along.
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE name IN ('fine', 'kept')"), (Rows{{"0"}}));
}

// An alternative reuse whose pre-fill fails logs the roll-back line with the
// new alternative's id and the error, and leaves no alternative.
TEST_F(CatalogTest, AnAlternativeReuseWhosePrefillFailsLogsItsRollBack) {
  sign_in();
  const std::string master = asset("alternative", "Priced", alt_data());
  const std::string product = build().product("Lamp");
  // The trigger waits for an update that sets the price to 100, the snapshot's unit price. The
  // plain insert of the alternative therefore succeeds, and only the pre-fill after it fails.
  build().sql("CREATE TRIGGER no_prefill BEFORE UPDATE ON alternatives WHEN NEW.unit_price = 100"
              " BEGIN SELECT RAISE(ABORT, 'no prefill'); END");
  const auto [e, log] =
      err_logged("catalog_reuse_alternative", {{"masterAssetId", master}, {"targetProductId", product}});
  EXPECT_EQ(e["tag"], "Sqlite") << e;
  const std::string head = "[library] reuse: pre-fill/link failed for new alt ";
  const size_t at = log.find(head);
  ASSERT_NE(at, std::string::npos) << log;
  const size_t id_end = log.find(", rolling back the create: ", at);
  ASSERT_NE(id_end, std::string::npos) << log;
  EXPECT_EQ(log.substr(id_end), ", rolling back the create: " + e["message"].get<std::string>() + "\n");
  // The id stands between the fixed head and the roll-back text, and looking it up shows that this
  // very alternative was removed.
  const std::string id = log.substr(at + head.size(), id_end - at - head.size());
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE id = '" + id + "'"), (Rows{{"0"}}));
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE product_id = '" + product + "'"), (Rows{{"0"}}));
}

// The project closed after the reused alternative was written and before
// its usage row: the usage write fails, and the roll-back's delete finds no
// project (NoProjectOpen, in its CRITICAL line); the alternative stays.
TEST_F(CatalogTest, AReuseRollBackWithTheProjectClosedIsNoProjectOpen) {
  sign_in();
  const std::string master = asset("alternative", "Priced", alt_data());
  const std::string product = build().product("Lamp");
  // The library refuses the usage row, which is what starts the roll-back.
  lib("CREATE TRIGGER refuse BEFORE INSERT ON asset_usage BEGIN SELECT RAISE(ABORT, 'library refused'); END");
  // The hook closes the project on that same statement, so the roll-back that follows has no file
  // to delete from.
  testing::OnStatement midway(library_conn(), "INSERT INTO asset_usage", [&] { state::close_project(states().app); });
  const auto [e, log] =
      err_logged("catalog_reuse_alternative", {{"masterAssetId", master}, {"targetProductId", product}});
  // The caller gets the first failure, the refused library write. The failed clean-up shows only
  // in the log and does not replace it.
  EXPECT_EQ(e["tag"], "Sqlite") << e;
  const std::string head = "[library] CRITICAL: cleanup delete FAILED after reuse failure for alt ";
  const size_t at = log.find(head);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("; an orphaned, half-filled .mosk row may remain: no project is currently open\n", at),
            std::string::npos)
      << log;
  // The file has to be opened again to see the alternative that the roll-back could not delete.
  ok("file_open", {{"path", file("project.mosk")}});
  EXPECT_EQ(project("SELECT COUNT(*) FROM alternatives WHERE product_id = '" + product + "'"), (Rows{{"1"}}));
}

// With no project open a product reuse fails before its category check:
// no category line is logged.
TEST_F(CatalogTest, AProductReuseWithoutAProjectLogsNoCategory) {
  sign_in();
  // "Glazing" would cause a case-mismatch line if the category were looked at, so the empty log
  // below shows that the open project is checked first.
  const std::string master = asset("product", "Window", "{}", "Glazing");
  states().app.value.reset();
  const auto [e, log] = err_logged("catalog_reuse_product", {{"masterAssetId", master}});
  EXPECT_EQ(e["tag"], "NoProjectOpen");
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace mosk::library

namespace mosk::library {
namespace {

TEST(CatalogDebugPrice, WritesTheShortestFormWithAPointOrAnExponent) {
  // This is the form used for resolved_price in the price roll-back line. A whole number keeps
  // ".0", 0.0001 is written out while 5e-5 takes an exponent, and 1e16 is written with an exponent
  // too. Negative zero keeps its sign, which comparing texts shows and comparing numbers would
  // not.
  const std::vector<std::pair<std::optional<double>, std::string>> cases = {
      {std::nullopt, "None"},   {100.0, "Some(100.0)"}, {0.5, "Some(0.5)"},     {1234.25, "Some(1234.25)"},
      {1e16, "Some(1e16)"},     {5e-5, "Some(5e-5)"},   {1.5e17, "Some(1.5e17)"}, {0.0001, "Some(0.0001)"},
      {0.0, "Some(0.0)"},       {-0.0, "Some(-0.0)"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(catalog::debug_price(value), text);
}

}  // namespace
}  // namespace mosk::library
