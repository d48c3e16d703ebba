// The effective scheme, the per-product summaries with their priced lines
// and covers, the covers of one product, and the specified value.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "alternatives/alternatives_fixture.h"
#include "schemes/effective_scheme.h"
#include "alternatives/summaries.h"
#include "facts/facts.h"
#include "products/live_choices.h"
#include "products/store.h"
#include "project/store.h"
#include "records/money.h"
#include "state/project_access.h"
#include "support/statement_trace.h"

namespace mosk::testing {
namespace {

class Summaries : public AlternativesTest {
 protected:
  std::optional<std::string> effective(const std::string& product_id) {
    return state::with_conn(states().app,
                            [&](db::Connection& c) { return schemes::effective_scheme_for_product(c, product_id); });
  }
  std::optional<records::SpecifiedValueSummary> specified() {
    return state::with_conn(states().app,
                            [&](db::Connection& c) { return alternatives::summaries::specified_value_summary(c); });
  }
  records::SpecifiedValueSummary specified_always() {
    return state::with_conn(states().app,
                            [&](db::Connection& c) { return alternatives::summaries::specified_value(c); });
  }
  void link_at(const std::string& scheme_id, const std::string& product_id, const std::string& created_at) {
    build().link(scheme_id, product_id);
    build().sql("UPDATE scheme_products SET created_at = ?1 WHERE scheme_id = ?2 AND product_id = ?3", created_at,
                scheme_id, product_id);
  }
};

TEST_F(Summaries, EffectiveSchemeScenarios) {
  auto b = build();
  const std::string bath = b.scheme("Bath", std::string("Bath"));
  const std::string other = b.scheme("Other", std::string("Other"));
  const std::string empty_room = b.scheme("Empty", std::string(""));
  b.presentation_room(presentation, "Bath", bath);
  b.presentation_room(presentation, "", empty_room);

  // A room the presentation maps: its scheme, linked or not.
  const std::string in_bath = b.product("Tap", std::string("Bath"));
  EXPECT_EQ(effective(in_bath), bath);
  // A room without a mapping, linked only to schemes the presentation does not show: none.
  const std::string in_kitchen = b.product("Sink", std::string("Kitchen"), other);
  EXPECT_EQ(effective(in_kitchen), std::nullopt);
  // ...but a linked scheme that the presentation maps for some room counts.
  b.link(bath, in_kitchen);
  EXPECT_EQ(effective(in_kitchen), bath);
  // The empty text is a room, matched byte for byte.
  const std::string in_empty = b.product("Lamp", std::string(""), scheme);
  EXPECT_EQ(effective(in_empty), empty_room);
  // Room-less with two links, neither mapped: the oldest, unless only the newer holds a choice.
  const std::string roomless = b.product("Rug");
  link_at(scheme, roomless, "2024-01-01T00:00:00+00:00");
  link_at(other, roomless, "2024-02-01T00:00:00+00:00");
  EXPECT_EQ(effective(roomless), scheme);
  choose(b, other, roomless, b.alternative(roomless, "Wool"));
  EXPECT_EQ(effective(roomless), other);

  // No active presentation: a product with a room has no effective scheme;
  // a room-less one keeps its links.
  b.sql("DELETE FROM meta WHERE key = 'active_presentation_id'");
  EXPECT_EQ(effective(in_bath), std::nullopt);
  EXPECT_EQ(effective(in_empty), std::nullopt);
  EXPECT_EQ(effective(roomless), other);
  EXPECT_EQ(effective("no-such-product"), std::nullopt);
}

TEST_F(Summaries, ProductWithoutAlternativesStillCarriesItsDemandLine) {
  auto b = build();
  const std::string p = b.product("Tiles", std::nullopt, scheme);
  set_product(b, p, "demand_qty", 10.0);
  set_product(b, p, "demand_unit", std::string("each"));
  set_product(b, p, "waste_factor_pct", 5.0);
  const Json s = summary_of(p);
  EXPECT_EQ(s["alt_count"], 0);
  EXPECT_EQ(s["has_chosen"], false);
  EXPECT_EQ(s["cover_image_hash"], nullptr);
  EXPECT_EQ(s["cover_alt_id"], nullptr);
  EXPECT_EQ(s["image_hashes"], Json::array());
  EXPECT_EQ(s["chosen_units_to_buy"], 11.0);
  EXPECT_EQ(s["chosen_is_coverage_mode"], true);
  EXPECT_EQ(s["chosen_waste_pct"], 5.0);
  for (const char* key : {"chosen_total", "chosen_alt_id", "chosen_qty", "chosen_demand_qty", "chosen_index"})
    EXPECT_EQ(s[key], nullptr) << key;
  EXPECT_EQ(s.size(), 31u);
}

TEST_F(Summaries, ChosenLinePricesPinsAndIndex) {
  auto b = build();
  b.sql("UPDATE project SET vat_rate_pct = 25, markup_pct = 10");
  const std::string p = b.product("Basin", std::nullopt, scheme);
  b.alternative(p, "First", 1);
  b.alternative(p, "Second", 2);
  const std::string third = b.alternative(p, "Third", 100);
  b.sql("UPDATE alternatives SET manufacturer = 'Acme', model = 'B-1', sold_as = 'piece' WHERE id = ?1", third);
  choose(b, scheme, p, third);
  plan_pin(b, p, version, 2);
  plan_pin(b, p, version, 1);
  plan_pin(b, p, version, 7, /*deleted=*/true);

  const Json s = summary_of(p);
  EXPECT_EQ(s["alt_count"], 3);
  EXPECT_EQ(s["has_chosen"], true);
  EXPECT_EQ(s["chosen_index"], 2);
  EXPECT_EQ(s["chosen_demand_qty"], 3.0);
  EXPECT_EQ(s["chosen_demand_unit"], "each");
  EXPECT_EQ(s["chosen_units_to_buy"], 3.0);
  EXPECT_EQ(s["chosen_total"], 330.0);  // 3 × 100 + 10 % markup
  EXPECT_EQ(s["chosen_vat_amount"], 82.5);
  EXPECT_EQ(s["chosen_gross"], 412.5);
  EXPECT_EQ(s["chosen_markup_amount"], 30.0);
  EXPECT_EQ(s["chosen_vat_rate_pct"], 25.0);
  EXPECT_EQ(s["chosen_markup_pct"], 10.0);
  EXPECT_EQ(s["chosen_alt_id"], third);
  EXPECT_EQ(s["chosen_currency"], "EUR");
  EXPECT_EQ(s["chosen_manufacturer"], "Acme");
  EXPECT_EQ(s["chosen_item_no"], "B-1");
  EXPECT_EQ(s["chosen_sold_as"], "piece");
  EXPECT_EQ(s["chosen_qty"], 1.0);

  // A VAT override of 0 is a rate; a chosen line without a price keeps its identity fields only.
  b.sql("UPDATE alternatives SET vat_rate_pct_override = 0 WHERE id = ?1", third);
  const Json zero_vat = summary_of(p);
  EXPECT_EQ(zero_vat["chosen_vat_rate_pct"], 0.0);
  EXPECT_EQ(zero_vat["chosen_vat_amount"], 0.0);
  EXPECT_EQ(zero_vat["chosen_gross"], zero_vat["chosen_total"]);
  b.sql("UPDATE alternatives SET unit_price = NULL WHERE id = ?1", third);
  const Json unpriced = summary_of(p);
  for (const char* key : {"chosen_total", "chosen_alt_id", "chosen_vat_rate_pct", "chosen_markup_pct"})
    EXPECT_EQ(unpriced[key], nullptr) << key;
  EXPECT_EQ(unpriced["chosen_currency"], "EUR");
  EXPECT_EQ(unpriced["chosen_qty"], 1.0);
  EXPECT_EQ(unpriced["chosen_index"], 2);

  // Deleted after being chosen: still summarised as chosen.
  b.sql("UPDATE alternatives SET deleted_at = 't', unit_price = 5 WHERE id = ?1", third);
  const Json deleted = summary_of(p);
  EXPECT_EQ(deleted["has_chosen"], true);
  EXPECT_EQ(deleted["alt_count"], 2);
  EXPECT_EQ(deleted["chosen_alt_id"], third);
}

TEST_F(Summaries, CoverFallsBackToTheFirstPicturedAlternative) {
  auto b = build();
  const std::string p = b.product("Chair", std::nullopt, scheme);
  const std::string chosen = b.alternative(p, "Chosen");
  const std::string later = b.alternative(p, "Later");
  choose(b, scheme, p, chosen);
  const std::string old_pic = gallery_image(b, later, "old", 1, "2024-01-01T00:00:00+00:00");
  const std::string new_pic = gallery_image(b, later, "new", 1, "2024-03-01T00:00:00+00:00");
  const std::string back = gallery_image(b, later, "back", 4);

  Json s = summary_of(p);
  EXPECT_EQ(s["cover_alt_id"], later);
  EXPECT_EQ(s["cover_image_hash"], new_pic);
  EXPECT_EQ(s["image_hashes"], Json::array({new_pic, old_pic, back}));

  const std::string own = gallery_image(b, chosen, "own", 9);
  s = summary_of(p);
  EXPECT_EQ(s["cover_alt_id"], chosen);
  EXPECT_EQ(s["cover_image_hash"], own);
  EXPECT_EQ(s["image_hashes"], Json::array({own}));

  // Covers of one product: each pictured live alternative with its first picture.
  const std::string gone = b.alternative(p, "Gone");
  gallery_image(b, gone, "gone", 0);
  b.sql("UPDATE alternatives SET deleted_at = 't' WHERE id = ?1", gone);
  EXPECT_EQ(ok("alt_covers_for_product", {{"productId", p}}),
            Json::array({Json{{"alt_id", chosen}, {"hash", own}}, Json{{"alt_id", later}, {"hash", new_pic}}}));
  EXPECT_EQ(ok("alt_covers_for_product", {{"productId", "nope"}}), Json::array());
}

TEST_F(Summaries, EachSummaryIsItsOwnWhateverCameBefore) {
  auto b = build();
  // Listed last: nothing chosen, no pictures, no price.
  const std::string bare = b.product("Bare", std::nullopt, scheme);
  b.alternative(bare, "Only");
  const Json alone = summary_of(bare);

  // Listed first: every field set, a long gallery.
  const std::string full = b.product("Full", std::nullopt, scheme);
  b.sql("UPDATE products SET position = -1 WHERE id = ?1", full);
  const std::string alt = b.alternative(full, "Priced", 120);
  b.sql("UPDATE alternatives SET manufacturer = 'Acme', model = 'M-1', unit = 'pcs', source_url = 'https://x', "
        "sold_as = 'piece', vat_rate_pct_override = 12, markup_pct_override = 5 WHERE id = ?1",
        alt);
  choose(b, scheme, full, alt);
  for (int i = 0; i < 3; ++i) gallery_image(b, alt, "pic" + std::to_string(i), i);

  const Json all = ok("alternatives_summaries");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["product_id"], full);
  EXPECT_EQ(all[0]["image_hashes"].size(), 3u);
  EXPECT_EQ(all[1], alone);
}

TEST_F(Summaries, AValueOfTheWrongTypeFailsTheListWithTheFirstFailingSummarysError) {
  auto b = build();
  const std::string first = b.product("First", std::nullopt, scheme);
  const std::string pictured = b.alternative(first, "Pictured", 10);
  choose(b, scheme, first, pictured);
  const std::string hash = gallery_image(b, pictured, "pic", 0);
  const std::string later = b.product("Later", std::nullopt, scheme);
  const std::string odd = b.alternative(later, "Odd", 10);
  choose(b, scheme, later, odd);
  EXPECT_EQ(ok("alternatives_summaries").size(), 2u);

  // A picture whose hash is stored as a blob fails the list.
  b.sql("INSERT INTO images (hash, mime, bytes, width, height, created_at) "
        "SELECT CAST(hash AS BLOB), mime, bytes, width, height, created_at FROM images WHERE hash = ?1",
        hash);
  b.sql("UPDATE alternative_images SET hash = CAST(hash AS BLOB) WHERE hash = ?1", hash);
  const Json gallery_error = err("alternatives_summaries");
  EXPECT_NE(gallery_error.dump().find("Blob"), std::string::npos) << gallery_error.dump();

  // A later product whose chosen alternative holds a blob where text belongs:
  // its error is the answer, as it is without the odd picture.
  b.sql("UPDATE alternatives SET manufacturer = X'00' WHERE id = ?1", odd);
  const Json both = err("alternatives_summaries");
  EXPECT_NE(both, gallery_error);
  b.sql("UPDATE alternative_images SET hash = CAST(hash AS TEXT) WHERE alt_id = ?1", pictured);
  EXPECT_EQ(err("alternatives_summaries"), both);
}

TEST_F(Summaries, GalleryOrderForEveryKindOfStoredPosition) {
  struct Case {
    const char* name;
    std::vector<std::string> positions;  // SQL literals, in insertion order
  };
  const Case cases[] = {
      {"distinct integers out of insertion order", {"3", "1", "2"}},
      {"an integer shared", {"1", "1", "0"}},
      {"reals and integers", {"1.5", "1", "2", "1.0"}},
      {"equal reals", {"0.5", "0.5"}},
      {"text and blobs", {"'b'", "'a'", "X'01'", "X'01'", "2"}},
  };
  for (const Case& c : cases) {
    auto b = build();
    const std::string p = b.product(c.name, std::nullopt, scheme);
    const std::string alt = b.alternative(p, "Pictured");
    choose(b, scheme, p, alt);
    for (size_t i = 0; i < c.positions.size(); ++i) {
      const std::string hash = gallery_image(b, alt, std::string(c.name) + std::to_string(i), 0,
                                             "2024-01-0" + std::to_string(i + 1) + "T00:00:00+00:00");
      b.sql("UPDATE alternative_images SET position = " + c.positions[i] + " WHERE hash = ?1", hash);
    }
    const auto expected = state::with_conn(states().app, [&](db::Connection& conn) {
      return db::query_rows(conn,
                            "SELECT hash FROM alternative_images WHERE alt_id = ?1 "
                            "ORDER BY position, downloaded_at DESC",
                            db::text_at_0, alt);
    });
    const Json s = summary_of(p);
    EXPECT_EQ(s["image_hashes"], Json(expected)) << c.name;
    EXPECT_EQ(s["cover_image_hash"], expected.front()) << c.name;
  }
}

// The galleries of all covers are read together, in one query, so the
// statements the summaries run do not grow with the number of products.
// Where the database takes fewer bound values per statement than there are
// covers, the galleries come out the same.
TEST_F(Summaries, TheGalleriesOfAllCoversComeFromOneQuery) {
  auto b = build();
  int made = 0;
  const auto add_products = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const std::string tag = std::to_string(made++);
      // One whose chosen alternative has pictures, one whose cover is a later alternative's.
      const std::string chosen_pictured = b.product("Chosen " + tag, std::nullopt, scheme);
      const std::string alt = b.alternative(chosen_pictured, "A");
      choose(b, scheme, chosen_pictured, alt);
      gallery_image(b, alt, "front " + tag, 0);
      gallery_image(b, alt, "back " + tag, 1);
      const std::string fallback = b.product("Fallback " + tag, std::nullopt, scheme);
      b.alternative(fallback, "Bare");
      gallery_image(b, b.alternative(fallback, "Pictured"), "side " + tag, 0);
    }
  };
  db::Connection& conn =
      state::with_conn(states().app, [](db::Connection& c) -> db::Connection& { return c; });
  const auto statements_run = [&] {
    StatementTrace trace(conn);
    ok("alternatives_summaries");
    return trace.statements().size();
  };

  add_products(1);
  const size_t for_two = statements_run();
  add_products(4);
  EXPECT_EQ(statements_run(), for_two);

  const Json all = ok("alternatives_summaries");
  ASSERT_EQ(all.size(), 10u);
  for (const Json& s : all) EXPECT_FALSE(s["image_hashes"].empty()) << s.dump();
  const int limit = sqlite3_limit(conn.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, 3);
  EXPECT_EQ(ok("alternatives_summaries"), all);
  sqlite3_limit(conn.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, limit);
}

TEST_F(Summaries, SpecifiedValuePerCurrencyWithContingency) {
  auto b = build();
  b.sql("UPDATE project SET vat_rate_pct = 25, markup_pct = 0, contingency_pct = 10");
  EXPECT_EQ(specified(), std::nullopt);
  const std::string p1 = b.product("One", std::nullopt, scheme);
  const std::string unpriced = b.product("Two", std::nullopt, scheme);
  choose(b, scheme, unpriced, b.alternative(unpriced, "No price"));
  EXPECT_EQ(specified(), std::nullopt);
  EXPECT_EQ(specified_always(), (records::SpecifiedValueSummary{0, 2, {}}));

  const std::string nok_alt = b.alternative(p1, "Norsk", 1000.05);
  b.sql("UPDATE alternatives SET currency = 'NOK' WHERE id = ?1", nok_alt);
  choose(b, scheme, p1, nok_alt);
  const std::string p3 = b.product("Three", std::nullopt, scheme);
  choose(b, scheme, p3, b.alternative(p3, "Euro", 10));
  // A product in a room the presentation does not show is not counted.
  const std::string hidden = b.product("Hidden", std::string("Attic"), scheme);
  choose(b, scheme, hidden, b.alternative(hidden, "Hidden", 99));

  const auto v = specified();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->priced_count, 2);
  EXPECT_EQ(v->total_count, 3);
  ASSERT_EQ(v->totals.size(), 2u);
  const auto& nok = v->totals[0].currency == "NOK" ? v->totals[0] : v->totals[1];
  EXPECT_DOUBLE_EQ(nok.total, 1000.05);
  EXPECT_DOUBLE_EQ(nok.vat_total, 250.01);
  EXPECT_DOUBLE_EQ(nok.contingency_total, 100.01);
  EXPECT_DOUBLE_EQ(nok.contingency_vat_total, 25.0);
  EXPECT_DOUBLE_EQ(nok.contingency_gross_total, 125.01);
}

// The value is the visible products' summaries summed in the summaries'
// order: the same currencies in the same order and the same sums to the last
// bit, over a mix of rooms (mapped, unmapped, the empty room, none), links in
// several schemes, chosen alternatives deleted or priceless, currencies,
// VAT/markup overrides, quantities, packs, pins and deleted products.
TEST_F(Summaries, SpecifiedValueEqualsTheVisibleSummariesSummed) {
  auto b = build();
  b.sql("UPDATE project SET vat_rate_pct = 25, markup_pct = 12.5, contingency_pct = 7.5");
  const std::string bath = b.scheme("Bath", std::string("Bath"));
  const std::string attic = b.scheme("Attic", std::string("Attic"));
  const std::string empty_room = b.scheme("Empty", std::string(""));
  b.presentation_room(presentation, "Bath", bath);
  b.presentation_room(presentation, "", empty_room);
  const char* currencies[] = {"SEK", "EUR", "NOK", "DKK"};
  const std::optional<std::string> rooms[] = {std::nullopt, std::string("Bath"), std::string("Attic"),
                                              std::string("")};
  for (int i = 0; i < 48; ++i) {
    const auto& room = rooms[i % 4];
    const std::string& home = !room ? scheme : *room == "Bath" ? bath : *room == "Attic" ? attic : empty_room;
    const std::string p = b.product("P" + std::to_string(i), room, home);
    set_product(b, p, "position", double((i * 17) % 48));  // positions apart from creation order
    if (i % 3 == 0) set_product(b, p, "demand_qty", 3.3 + i);
    if (i % 3 == 0) set_product(b, p, "demand_unit", std::string(i % 2 ? "m2" : "each"));
    if (i % 5 == 0) set_product(b, p, "waste_factor_pct", 7.0);
    if (i % 6 == 1) b.link(attic, p);  // a second link, shown or not
    if (i % 11 == 4) continue;         // nothing chosen
    const std::string alt = b.alternative(p, "A", i % 13 == 2 ? std::optional<double>() : 10.07 * (i + 1) / 3);
    b.alternative(p, "B", 1.1);
    b.sql("UPDATE alternatives SET currency = ?2, qty = ?3 WHERE id = ?1", alt, currencies[(i / 4 + i) % 4],
          1.0 + i % 4 * 0.5);
    if (i % 4 == 1) b.sql("UPDATE alternatives SET vat_rate_pct_override = ?2 WHERE id = ?1", alt, i % 8 ? 0.0 : 15.0);
    if (i % 5 == 2) b.sql("UPDATE alternatives SET markup_pct_override = 33.3 WHERE id = ?1", alt);
    if (i % 6 == 3) b.sql("UPDATE alternatives SET coverage_per_unit = 2.2, coverage_unit = 'm2' WHERE id = ?1", alt);
    if (i % 9 == 5) b.sql("UPDATE alternatives SET deleted_at = 't' WHERE id = ?1", alt);  // chosen, then deleted
    choose(b, home, p, alt);
    if (i % 7 == 6) plan_pin(b, p, version, 2 + i % 3);
    if (i % 10 == 9) b.sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", p);
  }

  const auto [got, want] = state::with_conn(states().app, [&](db::Connection& c) {
    // The former reckoning: every live product's summary, filtered by the
    // products area's visibility.
    const auto project = project::read_project(c);
    const auto ids = products::visible_ids(c);
    const std::set<std::string> visible(ids.begin(), ids.end());
    records::SpecifiedValueSummary want;
    for (const auto& s : alternatives::summaries::product_summaries(c)) {
      if (!visible.contains(s.product_id)) continue;
      ++want.total_count;
      if (!s.chosen_currency || !s.chosen_total) continue;
      ++want.priced_count;
      auto t = std::find_if(want.totals.begin(), want.totals.end(),
                            [&](const records::CurrencyTotal& x) { return x.currency == *s.chosen_currency; });
      if (t == want.totals.end()) t = want.totals.insert(t, {.currency = *s.chosen_currency});
      t->total += *s.chosen_total;
      t->vat_total += s.chosen_vat_amount.value_or(0);
      t->gross_total += s.chosen_gross.value_or(*s.chosen_total);
      t->markup_total += s.chosen_markup_amount.value_or(0);
    }
    for (auto& t : want.totals) records::apply_contingency(t, project.contingency_pct, project.vat_rate_pct);
    return std::pair(alternatives::summaries::specified_value(c), want);
  });
  EXPECT_GT(want.priced_count, 10);
  EXPECT_EQ(want.totals.size(), 4u);
  EXPECT_EQ(got, want);
}

// The one-pass form of the visible-product and effective-scheme rules against
// the SQL rules asked product by product: the same products, in the same
// order once put in list order (equal positions included), the same
// visibility, the same chosen alternative, and the facts' counts as the SQL
// rule counts them. Over rooms mapped or not (the empty room too), links to
// mapped, unmapped and deleted schemes, links created at the same moment,
// choices or none, a mapping to a deleted scheme, deleted products, then
// without an active presentation, then with positions stored as text.
TEST_F(Summaries, OnePassChoicesMatchThePerProductRules) {
  auto b = build();
  const std::string bath = b.scheme("Bath", std::string("Bath"));
  const std::string hall = b.scheme("Hall", std::string("Hall"));
  const std::string attic = b.scheme("Attic", std::string("Attic"));
  const std::string empty_room = b.scheme("Empty", std::string(""));
  const std::string gone = b.scheme("Gone", std::string("Cellar"));
  b.presentation_room(presentation, "Bath", bath);
  b.presentation_room(presentation, "", empty_room);
  b.presentation_room(presentation, "Cellar", gone);
  b.sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", gone);
  const std::string schemes_of[] = {scheme, bath, hall, attic, empty_room, gone};
  const std::optional<std::string> rooms[] = {std::nullopt, std::string("Bath"), std::string("Attic"),
                                              std::string(""), std::string("Cellar"), std::string("Kitchen")};
  const char* statuses[] = {"draft", "in_review", "chosen", "on_hold"};
  for (int i = 0; i < 60; ++i) {
    const std::string p = b.product("P" + std::to_string(i), rooms[i % 6]);
    set_product(b, p, "position", double((i * 7) % 20));  // equal positions among them
    b.sql("UPDATE products SET status = ?2 WHERE id = ?1", p, statuses[i % 4]);
    // Up to three links, some created at the same moment, some with a choice.
    for (int k = 0; k < 1 + i % 3; ++k) {
      const std::string& s = schemes_of[(i + k * 5) % 6];
      link_at(s, p, k == 2 ? "2024-01-01T00:00:00+00:00" : "2024-0" + std::to_string(1 + (i + k) % 3) + "-01T00:00:00+00:00");
      if ((i + k) % 4 != 0) choose(b, s, p, b.alternative(p, "A" + std::to_string(k)));
    }
    if (i % 13 == 12) b.sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", p);
  }
  // Linked only to the deleted scheme (mapped for another room): shown or
  // not, but never choosing through it.
  for (const auto& room : {std::optional<std::string>(), std::optional<std::string>("Kitchen")}) {
    const std::string p = b.product("Only gone", room);
    link_at(gone, p, "2024-01-01T00:00:00+00:00");
    choose(b, gone, p, b.alternative(p, "Gone"));
  }

  const auto check = [&](const char* when) {
    state::with_conn(states().app, [&](db::Connection& c) {
      std::vector<std::string> want_order, got_order;
      std::vector<bool> want_visible, got_visible;
      std::vector<std::string> want_chosen, got_chosen;
      const auto ids = products::visible_ids(c);
      const std::set<std::string> visible(ids.begin(), ids.end());
      for (const auto& id : db::query_rows(c, "SELECT id FROM products WHERE deleted_at IS NULL ORDER BY position",
                                          db::text_at_0)) {
        want_order.push_back(id);
        want_visible.push_back(visible.contains(id));
        const auto chosen = c.query_opt_text(
            "SELECT sp.chosen_alt_id FROM products p JOIN scheme_products sp ON sp.product_id = p.id "
            "AND sp.scheme_id = " + std::string(schemes::kEffectiveSchemeSql) + " WHERE p.id = ?1",
            id);
        want_chosen.push_back(chosen ? "t" + *chosen : "");
      }
      // Visited in table order, put in list order by list_order.
      std::vector<std::string> ids_seen;
      std::vector<bool> visible_seen;
      std::vector<std::string> chosen_seen;
      std::vector<products::ListPlace> places;
      products::for_each_live_product(c, "", [&](const db::Statement& st, const products::LiveChoice& choice) {
        ids_seen.push_back(st.get_text(0));
        visible_seen.push_back(choice.visible);
        chosen_seen.emplace_back(choice.chosen_key);
        places.push_back(choice.place);
      });
      for (const size_t i : products::list_order(c, places)) {
        got_order.push_back(ids_seen[i]);
        got_visible.push_back(visible_seen[i]);
        got_chosen.push_back(chosen_seen[i]);
      }
      EXPECT_EQ(got_order, want_order) << when;
      EXPECT_EQ(got_visible, want_visible) << when;
      EXPECT_EQ(got_chosen, want_chosen) << when;
      // The mix holds every case: shown and hidden, chosen and not.
      EXPECT_GT(std::count(want_visible.begin(), want_visible.end(), false), 5) << when;
      EXPECT_GT(std::count(want_visible.begin(), want_visible.end(), true), 5) << when;
      EXPECT_GT(std::count(want_chosen.begin(), want_chosen.end(), ""), 5) << when;
      EXPECT_GT(std::count_if(want_chosen.begin(), want_chosen.end(), [](const auto& k) { return !k.empty(); }), 2)
          << when;

      auto st = c.prepare(
          "SELECT COUNT(*), COUNT(DISTINCT NULLIF(room, '')), SUM(status = 'draft'), SUM(status = 'in_review'), "
          "SUM(status = 'chosen'), SUM(status = 'on_hold') FROM products WHERE " +
          std::string(products::kVisibleProductSql));
      ASSERT_TRUE(st.step());
      const auto facts = project_facts::gather_project_facts(c, Date{2024, 6, 1});
      EXPECT_EQ(facts.project_facts.product_count, st.get_int(0)) << when;
      EXPECT_EQ(facts.project_facts.room_count, st.get_int(1)) << when;
      EXPECT_EQ(facts.status_counts,
                (records::StatusCounts{st.get_int(2), st.get_int(3), st.get_int(4), st.get_int(5)}))
          << when;
      st.reset();
    });
  };
  check("with the active presentation");
  b.sql("DELETE FROM meta WHERE key = 'active_presentation_id'");
  check("without an active presentation");
  b.sql("UPDATE products SET position = 'later' WHERE name IN ('P3', 'P8')");
  b.sql("UPDATE products SET position = x'00' WHERE name = 'P5'");
  check("with positions stored as text and as a blob");
}

}  // namespace
}  // namespace mosk::testing
