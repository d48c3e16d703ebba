// Alternatives of a product: create, rename, reorder, the chosen one per
// scheme, delete, and the two lists.
#include <gtest/gtest.h>

#include "alternatives/alternatives_fixture.h"

namespace mosk::testing {
namespace {

// Works on products placed in the seeded active scheme unless a test gives them a room. The list
// helper keeps the order of the command's answer, so comparing it checks positions and choices
// together.
class Alternatives : public AlternativesTest {
 protected:
  Json create(const std::string& product_id, const std::string& name) {
    return ok("alternatives_create", {{"productId", product_id}, {"name", name}});
  }
  // (name, is_chosen) of the product's list.
  std::vector<std::pair<std::string, bool>> listed(const std::string& product_id) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Json& a : ok("alternatives_list_for_product", {{"productId", product_id}}))
      out.emplace_back(a["name"], a["is_chosen"]);
    return out;
  }
};

TEST_F(Alternatives, CreateTrimsNumbersAndTakesTheDefaultCurrency) {
  const std::string p = build().product("Tap", std::nullopt, scheme);
  // A fixed clock lets the row, the log and the project stamp be compared exactly; the Z form that
  // is set here is written as +00:00.
  clock().set("2025-02-03T04:05:06Z");
  const Json first = create(p, "  Chrome  ");
  EXPECT_EQ(first["name"], "Chrome");
  EXPECT_EQ(first["position"], 1.0);
  EXPECT_EQ(first["currency"], "EUR");
  EXPECT_EQ(first["qty"], 1.0);
  EXPECT_EQ(first["is_chosen"], false);
  EXPECT_EQ(first["created_at"], "2025-02-03T04:05:06+00:00");
  // Pins the number of members in the answer, so a column added to the row has to be added here as
  // well.
  EXPECT_EQ(first.size(), 29u);
  // An insert is logged as one row without a field, an old value or a new value.
  EXPECT_EQ(log_rows().back(), (LogRow{"2025-02-03T04:05:06+00:00", "alternatives", first["id"], "insert",
                                       std::nullopt, std::nullopt, std::nullopt, "manual"}));
  EXPECT_EQ(meta("updated_at"), "2025-02-03T04:05:06+00:00");

  EXPECT_EQ(create(p, "Brass")["position"], 2.0);
  // With Chrome deleted only one live alternative is left, at 2, yet the next one gets 3: the
  // position is not the live count plus one.
  ok("alternatives_delete", {{"id", first["id"]}});
  build().sql("INSERT OR REPLACE INTO meta (key, value) VALUES ('default_currency', 'NOK')");
  const Json third = create(p, "Black");
  EXPECT_EQ(third["position"], 3.0);
  EXPECT_EQ(third["currency"], "NOK");
  // An empty default currency is not used as it stands; the new alternative gets EUR.
  build().sql("UPDATE meta SET value = '' WHERE key = 'default_currency'");
  EXPECT_EQ(create(p, "Gold")["currency"], "EUR");
}

TEST_F(Alternatives, CreateRefusals) {
  const std::string p = build().product("Tap", std::nullopt, scheme);
  // U+3000 is the ideographic space, so trimming must know more than ASCII blanks for this name to
  // count as empty.
  EXPECT_EQ(err("alternatives_create", {{"productId", p}, {"name", " \u3000 "}}),
            invalid_input("alternative name cannot be empty"));
  build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", p);
  // The log must not grow when a command is refused.
  const int64_t before = last_log_id();
  EXPECT_EQ(err("alternatives_create", {{"productId", p}, {"name", "X"}}), invalid_input("product not found: " + p));
  EXPECT_EQ(last_log_id(), before);
  // With the project closed, an empty name is still reported as such while a good name gives
  // NoProjectOpen: the name is checked before the project is needed.
  ok("file_close");
  EXPECT_EQ(err("alternatives_create", {{"productId", p}, {"name", ""}}),
            invalid_input("alternative name cannot be empty"));
  EXPECT_EQ(err("alternatives_create", {{"productId", p}, {"name", "X"}})["tag"], "NoProjectOpen");
}

TEST_F(Alternatives, RenameLogsJsonAndSkipsTheSameName) {
  auto b = build();
  const std::string p = b.product("Tap", std::nullopt, scheme);
  const std::string a = b.alternative(p, "Old");
  // The alternative is made the chosen one so that the next checks can compare the two answers:
  // the row returned by rename says false for is_chosen, while the list says true.
  choose(b, scheme, p, a);
  clock().set("2025-03-01T00:00:00Z");
  const Json renamed = ok("alternatives_rename", {{"id", a}, {"newName", " Say \"hi\" "}});
  EXPECT_EQ(renamed["name"], "Say \"hi\"");
  EXPECT_EQ(renamed["is_chosen"], false);
  EXPECT_EQ(listed(p), (std::vector<std::pair<std::string, bool>>{{"Say \"hi\"", true}}));
  const LogRow row = log_rows().back();
  // Old and new values are logged as JSON text, so the strings carry their own quotes and inner
  // quotes are escaped.
  EXPECT_EQ(row.old_value, "\"Old\"");
  EXPECT_EQ(row.new_value, "\"Say \\\"hi\\\"\"");

  // The clock moves on so that a needless write would show. The sent name equals the stored one
  // after trimming, so the row's time, the log and the project stamp all stay as they were.
  clock().set("2025-04-01T00:00:00Z");
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("alternatives_rename", {{"id", a}, {"newName", "Say \"hi\"  "}})["updated_at"],
            "2025-03-01T00:00:00+00:00");
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), "2025-03-01T00:00:00+00:00");
  // An unknown id surfaces here as the database's own no-rows error, not as invalid input.
  EXPECT_EQ(err("alternatives_rename", {{"id", "nope"}, {"newName", "X"}}),
            app_error("Sqlite", "sqlite error: Query returned no rows"));
}

TEST_F(Alternatives, ReorderChecksTheIdSet) {
  auto b = build();
  const std::string p = b.product("Tap", std::nullopt, scheme);
  const std::string a = b.alternative(p, "A"), c = b.alternative(p, "B"), d = b.alternative(p, "C");
  const std::string q = b.product("Other", std::nullopt, scheme);
  const std::string x = b.alternative(q, "X"), y = b.alternative(q, "Y"), z = b.alternative(q, "Z");
  // `actual` is the number of alternatives the product has, `requested` the number of ids sent.
  const auto mismatch = [&](int actual, int requested) {
    return invalid_input("alternatives_reorder: id set mismatch for product " + p + " (actual: " +
                         std::to_string(actual) + ", requested: " + std::to_string(requested) + ")");
  };
  // One id too few, one unknown id too many, and three ids of another product. The last has
  // matching counts, 3 and 3, so the ids themselves must be compared.
  const struct {
    Json ids;
    int actual, requested;
  } refused[] = {{{a, c}, 3, 2}, {{a, c, d, "unknown"}, 3, 4}, {{x, y, z}, 3, 3}};
  for (const auto& r : refused)
    EXPECT_EQ(err("alternatives_reorder", {{"productId", p}, {"orderedIds", r.ids}}), mismatch(r.actual, r.requested));

  // `a` is sent twice, yet the set still matches the product's three ids. Its last place counts:
  // d, a, c, a gives d, c, a, which is C, B, A by name.
  const Json list = ok("alternatives_reorder", {{"productId", p}, {"orderedIds", {d, a, c, a}}});
  EXPECT_EQ(listed(p), (std::vector<std::pair<std::string, bool>>{{"C", false}, {"B", false}, {"A", false}}));
  EXPECT_EQ(list.size(), 3u);
  // The log keeps the ids as sent, with the duplicate, under the id of the product.
  EXPECT_EQ(log_rows().back().new_value, Json({d, a, c, a}).dump());
  EXPECT_EQ(log_rows().back().row_id, p);

  // No ids for a product without alternatives is a match, and it is logged like any other reorder.
  const std::string empty = b.product("Empty", std::nullopt, scheme);
  EXPECT_EQ(ok("alternatives_reorder", {{"productId", empty}, {"orderedIds", Json::array()}}), Json::array());
  EXPECT_EQ(log_rows().back().new_value, "[]");
}

TEST_F(Alternatives, SetChosenWritesTheEffectiveOrActiveScheme) {
  auto b = build();
  const std::string p = b.product("Tap", std::nullopt, scheme);
  const std::string a = b.alternative(p, "A"), c = b.alternative(p, "B");
  ok("alternatives_set_chosen", {{"id", a}, {"chosen", true}});
  EXPECT_EQ(listed(p), (std::vector<std::pair<std::string, bool>>{{"A", true}, {"B", false}}));
  // Choosing B takes the choice away from A, as a scheme holds one chosen alternative per product.
  ok("alternatives_set_chosen", {{"id", c}, {"chosen", true}});
  EXPECT_EQ(listed(p), (std::vector<std::pair<std::string, bool>>{{"A", false}, {"B", true}}));
  ok("alternatives_set_chosen", {{"id", a}, {"chosen", false}});  // clears whichever is chosen
  EXPECT_EQ(listed(p), (std::vector<std::pair<std::string, bool>>{{"A", false}, {"B", false}}));
  const LogRow row = log_rows().back();
  EXPECT_EQ(row.table, "scheme_products");
  // The logged row id is the alternative's, although the table named is scheme_products; the flag
  // is logged as 0 or 1.
  EXPECT_EQ(row.row_id, a);
  EXPECT_EQ(row.field, "chosen_alt_id");
  EXPECT_EQ(row.new_value, "0");

  // A room the presentation maps to a scheme the product is not linked to: the link is made there.
  const std::string bath = b.scheme("Bath", std::string("Bath"));
  b.presentation_room(presentation, "Bath", bath);
  const std::string tub = b.product("Tub", std::string("Bath"));
  const std::string t = b.alternative(tub, "Tub A");
  ok("alternatives_set_chosen", {{"id", t}, {"chosen", true}});
  // The new link holds the choice and starts at position 0.0.
  EXPECT_EQ(b.select("SELECT chosen_alt_id, position FROM scheme_products WHERE scheme_id = '" + bath + "'"),
            (std::vector<std::vector<std::string>>{{t, "0.0"}}));

  // No effective scheme and no active scheme: only the log row and the meta stamp.
  const std::string attic = b.product("Attic lamp", std::string("Attic"));
  const std::string l = b.alternative(attic, "Lamp");
  // The room Attic has neither a mapping nor a scheme, so the active scheme would be the fallback;
  // removing it leaves nowhere to store the choice.
  b.sql("DELETE FROM meta WHERE key = 'active_scheme_id'");
  clock().set("2025-05-05T00:00:00Z");
  EXPECT_EQ(ok("alternatives_set_chosen", {{"id", l}, {"chosen", true}})[0]["is_chosen"], false);
  EXPECT_EQ(log_rows().back().new_value, "1");
  EXPECT_EQ(meta("updated_at"), "2025-05-05T00:00:00+00:00");
  EXPECT_EQ(err("alternatives_set_chosen", {{"id", "nope"}, {"chosen", true}}),
            invalid_input("alternative not found: nope"));
}

TEST_F(Alternatives, DeleteKeepsTheChoiceAndListAllShowsDeletedProducts) {
  auto b = build();
  const std::string p = b.product("Tap", std::nullopt, scheme);
  const std::string a = b.alternative(p, "A");
  b.alternative(p, "B");
  // Both products get a chosen alternative, so that the deleted product is what separates them in
  // the list below.
  choose(b, scheme, p, a);
  const std::string q = b.product("Gone", std::nullopt, scheme);
  const std::string g = b.alternative(q, "G");
  choose(b, scheme, q, g);
  b.sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", q);

  Json all = ok("alternatives_list_all");
  ASSERT_EQ(all.size(), 3u);
  // All three are listed, but G is not reported as chosen although its scheme link names it,
  // because its product is deleted.
  for (const Json& x : all) EXPECT_EQ(x["is_chosen"], x["id"] == a) << x["name"];

  EXPECT_EQ(ok("alternatives_delete", {{"id", a}}), nullptr);
  EXPECT_EQ(listed(p), (std::vector<std::pair<std::string, bool>>{{"B", false}}));
  // Deleting leaves the link alone: it still names A, while the list shows B as not chosen.
  EXPECT_EQ(b.select("SELECT chosen_alt_id FROM scheme_products WHERE product_id = '" + p + "'")[0][0], a);
  EXPECT_EQ(err("alternatives_delete", {{"id", a}}), invalid_input("alternative not found: " + a));

  // A real stored in an integer column fails every read.
  b.sql("UPDATE alternatives SET units_to_buy_override = 2.5 WHERE id = ?1", g);
  EXPECT_EQ(err("alternatives_list_all")["tag"], "Sqlite");
}

}  // namespace
}  // namespace mosk::testing
