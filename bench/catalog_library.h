/*
 * Fills a user library once, in its constructor, and then lends it to both sides of a comparison.
 * The order there matters: the project is opened and its id read first, because the price rows
 * carry that id, and the user is activated before the library can be written. Commands then go
 * through the harness, while raw hands direct SQL the same library's connection. Both sides thus
 * read the same rows.
 */
#pragma once
// The generated catalogue of the catalogue benchmarks: a signed-in user's
// library of 10,000 product masters with 5 alternatives each, 100,000 price
// rows (per alternative one for every project and one for the open project,
// at different dates) and 50,000 usage rows over 20 projects and 8 rooms,
// beside the seeded project; and one master with 20 alternatives, each with
// its own small picture, for the reuse.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "images/codec.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "util/ids.h"

namespace bench_catalog {

using namespace mosk;
using mosk::testing::Harness;

constexpr int kMasters = 10'000, kAltsPerMaster = 5, kReuseAlts = 20;
constexpr const char* kReuseMaster = "asset_reuse_master";

// The library id of the reused master's alternative `a`.
inline std::string reuse_alt_id(int a) {
  std::string id = kReuseMaster;
  id += "_a";
  id += std::to_string(a);
  return id;
}

struct Library {
  Harness h;
  std::string project_id;

  Library() {
    h.open_seeded();
    project_id = state::with_conn(h.states().app, [](db::Connection& c) {
      return c.query_text("SELECT id FROM project WHERE deleted_at IS NULL LIMIT 1");
    });
    ::testing::internal::CaptureStderr();
    library::activate_user_library(h.states().library, h.shell(), "bench");
    ::testing::internal::GetCapturedStderr();
    library::with_user_library(h.states().library, [&](db::Connection& c) { fill(c); });
  }

  // The plain auto return hands the body's result back by value, so a body should return data it
  // has copied out of its rows.
  template <class F>
  auto raw(F&& body) {
    return library::with_user_library(h.states().library, std::forward<F>(body));
  }

 private:
  // One transaction holds all the inserts, as a commit for each of some 260,000 rows would make
  // the set-up very slow.
  void fill(db::Connection& c) {
    db::Transaction tx(c);
    auto asset = c.prepare(
        "INSERT INTO filed_assets (id, kind, name, image_hash, data, category, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 't', 't')");
    auto link = c.prepare("INSERT INTO library_product_alt (product_asset_id, alt_asset_id, position) VALUES (?1, ?2, ?3)");
    auto price = c.prepare(
        "INSERT INTO asset_prices (id, asset_id, project_id, value, currency, effective_date, created_at)"
        " VALUES (?1, ?2, ?3, ?4, 'NOK', ?5, ?5)");
    auto usage = c.prepare(
        "INSERT INTO asset_usage (id, asset_id, project_id, project_name, room_label, first_used_at, last_used_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, 't', 't')");
    const std::string alt_data =
        R"({"manufacturer":"Maker","model":"M1","unitPrice":1250.5,"currency":"NOK","qty":2.0,"unit":"pcs",)"
        R"("notes":null,"sourceUrl":"https://shop.example/item"})";
    for (int m = 0; m < kMasters; ++m) {
      char name[32];
      // 7919 shares no factor with 10,000, so the names are all different but out of insertion
      // order: master 1 is "Product 07919", master 2 "Product 05838". A listing sorted by name
      // therefore has real sorting to do.
      std::snprintf(name, sizeof name, "Product %05d", (m * 7919) % kMasters);
      const std::string master = "asset_m" + std::to_string(m);
      asset.bind_all(master, "product", std::string(name), std::nullopt,
                     R"({"refCode":null,"category":"lighting","aiSummary":null,"altCount":5,"chosenAlt":null,)"
                     R"("templateSpec":null,"fields":[]})",
                     "lighting");
      asset.run();
      asset.reset();
      for (int a = 0; a < kAltsPerMaster; ++a) {
        const std::string alt = master + "_a" + std::to_string(a);
        asset.bind_all(alt, "alternative", "Alternative " + std::to_string(a), std::nullopt, alt_data, std::nullopt);
        asset.run();
        asset.reset();
        link.bind_all(master, alt, a);
        link.run();
        link.reset();
        // No project id marks a price that holds for every project. It is the newer of the
        // alternative's two prices.
        price.bind_all(new_uuid(), alt, std::nullopt, 100.0 + a, std::string("2024-01-01"));
        price.run();
        price.reset();
        // The sum's parity picks the project: master 1 gives alternatives 0, 2 and 4 a price in
        // the open project, master 2 gives it to 1 and 3. The other half is there for a query to
        // filter out.
        price.bind_all(new_uuid(), alt, (m + a) % 2 ? project_id : "other project", 90.0 + a, std::string("2023-06-01"));
        price.run();
        price.reset();
        // Master 18's alternative 3 is used in p1, "Project 1", "Room 3": the project moves on
        // with the master, the room depends on the alternative alone.
        usage.bind_all(new_uuid(), alt, "p" + std::to_string((m + a) % 20), "Project " + std::to_string((m + a) % 20),
                       "Room " + std::to_string(a % 8));
        usage.run();
        usage.reset();
      }
    }
    // The reuse master, its alternatives and their pictures.
    asset.bind_all(std::string(kReuseMaster), "product", std::string("Reused"), std::nullopt, std::string("{}"),
                   std::nullopt);
    asset.run();
    asset.reset();
    auto image = c.prepare("INSERT INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/png', ?2, 't')");
    for (int a = 0; a < kReuseAlts; ++a) {
      // The red value is the alternative's number, which makes each PNG, and so each hash,
      // different. Equal pixels would give all of them one hash.
      const uint8_t px[4] = {static_cast<uint8_t>(a), 20, 30, 255};
      auto png = images::encode_png_rgba(px, 1, 1);
      const std::string bytes(png.begin(), png.end());
      const std::string hash = sha256_hex(bytes);
      // Bound as a blob because PNG data contains zero bytes.
      image.bind(1, hash).bind_blob(2, bytes);
      image.run();
      image.reset();
      const std::string alt = reuse_alt_id(a);
      // The hash ties the alternative to the image row just written; the raw benchmark joins the
      // two on it to fetch the pictures.
      asset.bind_all(alt, "alternative", "Reused " + std::to_string(a), hash, alt_data, std::nullopt);
      asset.run();
      asset.reset();
      link.bind_all(std::string(kReuseMaster), alt, a);
      link.run();
      link.reset();
    }
    tx.commit();
  }
};

}  // namespace bench_catalog
