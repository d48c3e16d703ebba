// Product duplication: the deep copy with its children, re-pointed choices,
// its code and place, and the single change-log row.
#include <gtest/gtest.h>

#include "db/migrations/migrations.h"
#include "products/duplicate.h"
#include "products/product_fixture.h"
#include "state/project_access.h"

namespace mosk::testing {
namespace {

// Runs products_duplicate on a project database and reads the tables directly, since the command's
// answer shows the product but not the copied child rows.
class Duplicate : public ProductTest {
 protected:
  Json duplicate(const std::string& id) { return ok("products_duplicate", {{"id", id}}); }
  // A table's rows of one product, ids and times left out.
  Rows rows_of(const std::string& sql, const std::string& product_id) {
    std::string q = sql;
    // Replaces the first question mark alone, so a query may hold just one, and puts the id into
    // the text between quotes.
    q.replace(q.find("?"), 1, "'" + product_id + "'");
    return select(q);
  }
};

TEST_F(Duplicate, CopiesTheProductWithEverythingThatHangsOnIt) {
  const std::string src = create_id("Wallpaper", "Kitchen");
  // Creating the product in the Kitchen gave that room a scheme, the one named "Default" in the
  // link rows below.
  const std::string kitchen = one("SELECT id FROM schemes WHERE room = 'Kitchen'");
  const std::string extra = build().scheme("Extra");
  build().link(extra, src);
  set_product(build(), src, "demand_qty", 12.5);
  set_product(build(), src, "category", std::string("paint_wall_finishes"));
  // Overrides are set on the Extra link only, so the copied links show whether each one keeps its
  // own values.
  build().sql("UPDATE scheme_products SET qty_override = 3, price_override = 9.5, room_override = 'Hall' "
              "WHERE product_id = ?1 AND scheme_id = ?2",
              src, extra);

  const std::string chosen = build().alternative(src, "Chosen", 100);
  const std::string other = build().alternative(src, "Other", 80);
  const std::string dropped = build().alternative(src, "Dropped", 1);
  // A set deleted_at marks a row as deleted while it stays in the table. The copy must skip such
  // rows among alternatives, scheme items and measure rows, and this test has one of each.
  build().sql("UPDATE alternatives SET deleted_at = 't' WHERE id = ?1", dropped);
  const std::string image = alt_image(build(), chosen, "pixels");
  const std::string doc = alt_document(build(), chosen, "%PDF-1.4");
  alt_image(build(), other, "more pixels");
  // The Kitchen link chooses a live alternative, which gets a copy the new link can point to. The
  // Extra link chooses the deleted one, which has no copy, so its old id is kept.
  choose(build(), kitchen, src, chosen);
  choose(build(), extra, src, dropped);  // a deleted alternative stays as it is
  scheme_item(build(), kitchen, src, chosen);
  const std::string gone_item = scheme_item(build(), extra, src, other);
  build().sql("UPDATE scheme_items SET deleted_at = 't' WHERE id = ?1", gone_item);
  measure_row(build(), src, 0, 1, 5200, 2600);
  measure_row(build(), src, 1, -1, 1200, 1400, 2);
  const std::string gone_row = measure_row(build(), src, 2, -1, 300, 300);
  build().sql("UPDATE measure_rows SET deleted_at = 't' WHERE id = ?1", gone_row);
  product_field(build(), src, "finish");

  // Moving the clock after the setup makes every new row's created_at differ from its source's, so
  // a copied time would show.
  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  // Taken after the setup, so that the log comparison below sees what the duplication wrote and
  // nothing earlier.
  const auto before = last_log_id();
  Json copy = duplicate(src);
  const std::string id = copy["id"];
  ASSERT_NE(id, src);
  EXPECT_EQ(copy["name"], "Wallpaper");
  EXPECT_EQ(copy["ref_code"], "K02");
  // Half a step after the source at 1, which puts the copy before a product at 2 without
  // renumbering.
  EXPECT_EQ(copy["position"], 1.5);
  EXPECT_EQ(copy["room"], "Kitchen");
  EXPECT_EQ(copy["demand_qty"], 12.5);
  EXPECT_EQ(copy["category"], "paint_wall_finishes");
  EXPECT_EQ(copy["created_at"], kNow);
  // Alternatives, links and the other copied children add no log rows of their own. The one insert
  // stands for the whole copy.
  EXPECT_EQ(log_rows(before), std::vector<LogRow>{log(kNow, "products", id, "insert")});
  EXPECT_EQ(meta("updated_at"), kNow);
  EXPECT_EQ(one("SELECT space_id FROM products WHERE id = '" + id + "'"),
            one("SELECT space_id FROM products WHERE id = '" + src + "'"));

  // Alternatives: the live ones, in order, with new ids.
  const Rows alts = rows_of("SELECT id, name, unit_price, created_at FROM alternatives WHERE product_id = ? "
                            "ORDER BY position",
                            id);
  ASSERT_EQ(alts.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{alts[0][1], alts[0][2], alts[0][3], alts[1][1]}),
            (std::vector<std::string>{"Chosen", "100.0", kNow, "Other"}));
  const std::string chosen_copy = alts[0][0];
  EXPECT_NE(chosen_copy, chosen);
  // Images and documents by hash: rows copied, blobs shared.
  EXPECT_EQ(select("SELECT hash FROM alternative_images WHERE alt_id = '" + chosen_copy + "'"), (Rows{{image}}));
  EXPECT_EQ(select("SELECT hash, kind, label FROM alternative_documents WHERE alt_id = '" + chosen_copy + "'"),
            (Rows{{doc, "datasheet", "Sheet"}}));
  // The source has two images with different contents and one document. The counts stay at 2 and 1
  // after the copy, because the new rows refer to the same hashes.
  EXPECT_EQ(select("SELECT COUNT(*) FROM images"), (Rows{{"2"}}));
  EXPECT_EQ(select("SELECT COUNT(*) FROM attachments"), (Rows{{"1"}}));

  // Links: every scheme, overrides kept, source + 0.5, the choice re-pointed.
  EXPECT_EQ(rows_of("SELECT s.name, COALESCE(sp.chosen_alt_id, '-'), sp.qty_override, sp.price_override, "
                    "sp.room_override, sp.position, sp.created_at FROM scheme_products sp JOIN schemes s "
                    "ON s.id = sp.scheme_id WHERE sp.product_id = ? ORDER BY s.name",
                    id),
            (Rows{{"Default", chosen_copy, "NULL", "NULL", "NULL", "1.5", kNow},
                  {"Extra", dropped, "3.0", "9.5", "Hall", "1.5", kNow}}));
  // One row, for the live item, which now names the copied alternative. The deleted item in Extra
  // has no counterpart.
  EXPECT_EQ(rows_of("SELECT alternative_id FROM scheme_items WHERE product_id = ?", id), (Rows{{chosen_copy}}));
  EXPECT_EQ(rows_of("SELECT sign, length_mm, height_mm, count, created_at FROM measure_rows WHERE product_id = ? "
                    "ORDER BY position",
                    id),
            (Rows{{"1", "5200.0", "2600.0", "1.0", kNow}, {"-1", "1200.0", "1400.0", "2.0", kNow}}));
  // The requirement fields are copied with their priority and still refer to the same field
  // definition.
  EXPECT_EQ(rows_of("SELECT field_def_id, req_priority FROM product_fields WHERE product_id = ?", id),
            (Rows{{"fd_finish", "must"}}));
  // The source is untouched.
  EXPECT_EQ(rows_of("SELECT chosen_alt_id FROM scheme_products WHERE product_id = ? AND scheme_id = '" + kitchen +
                        "'",
                    src),
            (Rows{{chosen}}));
}

TEST_F(Duplicate, CopiesSitRightAfterTheirSourceAndTie) {
  const std::string kCreated = "2025-01-01T00:00:00+00:00";
  const std::string a = create_id("A");
  create("B");
  clock().set("2025-02-03T04:05:06Z");
  duplicate(a);
  clock().set("2025-02-03T04:05:07Z");
  // The second copy also lands at 1 + 0.5, as the place depends on the source alone and not on
  // copies already there. The two tie at 1.5, and the later created_at puts the second one after
  // the first.
  duplicate(a);
  EXPECT_EQ(select("SELECT name, position, created_at FROM products ORDER BY position, created_at"),
            (Rows{{"A", "1.0", kCreated},
                  {"A", "1.5", "2025-02-03T04:05:06+00:00"},
                  {"A", "1.5", "2025-02-03T04:05:07+00:00"},
                  {"B", "2.0", kCreated}}));
  EXPECT_EQ(names(ok("products_list")), (std::vector<std::string>{"A", "A", "A", "B"}));
}

TEST_F(Duplicate, CodesFollowTheSourcesRoomOrItsLetters) {
  const std::string kitchen = create_id("Worktop", "Kitchen");
  // The source has K01, the first code of its room, so the copy gets the next number with the same
  // letter.
  EXPECT_EQ(duplicate(kitchen)["ref_code"], "K02");
  const std::string w = create_id("Wall");
  // This product has no room, so the letters come from its code: "W07" gives "W" and the next
  // number, 08.
  set_product(build(), w, "ref_code", std::string("W07"));
  EXPECT_EQ(duplicate(w)["ref_code"], "W08");
  const std::string plain = create_id("Plain");
  EXPECT_EQ(one("SELECT ref_code FROM products WHERE id = '" + plain + "'"), "02");
  EXPECT_EQ(duplicate(plain)["ref_code"], "03");
  const std::string uncoded = create_id("Uncoded");
  // Without a code there are no letters to follow, and the copy takes the plain sequence. That
  // sequence does not go back to fill the cleared code: Plain's copy had 03, creating Uncoded used
  // up a number, and so this copy gets 05.
  set_product(build(), uncoded, "ref_code", db::Value(db::Null{}));
  EXPECT_EQ(duplicate(uncoded)["ref_code"], "05");
  // Room code after the number: a room-less source takes the plain sequence.
  ok("ref_format_set", {{"format", {{"room_code", true}, {"position", "after"}, {"separator", "."}, {"digits", 2}}}});
  // The same source gave W08 under the earlier format. With the room code placed after the number,
  // its letters are not used, and it continues the plain sequence at 06.
  EXPECT_EQ(duplicate(w)["ref_code"], "06");
}

TEST_F(Duplicate, AMissingOrDeletedSourceLeavesNothingBehind) {
  const std::string id = create_id("Tap");
  // Counts deleted rows as well. Deleting the product only marks it, so the same count must hold
  // at the end.
  const Rows count = select("SELECT COUNT(*) FROM products");
  EXPECT_EQ(err("products_duplicate", {{"id", "nope"}}), invalid("product not found"));
  ok("products_delete", {{"id", id}});
  // The deletion may write to the log itself, so the mark is taken after it and before the refused
  // duplication.
  const auto after_delete = last_log_id();
  EXPECT_EQ(err("products_duplicate", {{"id", id}}), invalid("product not found"));
  EXPECT_EQ(select("SELECT COUNT(*) FROM products"), count);
  EXPECT_EQ(last_log_id(), after_delete);
}

TEST_F(Duplicate, TheCopierTakesColumnsFromTheDatabase) {
  state::with_conn(states().app, [](db::Connection& c) {
    using products::duplicate::copy_rows;
    using products::duplicate::table_columns;
    // An unknown table is no error here: it has no columns, and copying from it copies no rows.
    EXPECT_EQ(table_columns(c, "no_such_table"), std::vector<std::string>{});
    EXPECT_EQ(copy_rows(c, "no_such_table", "id = ?1", {std::string("x")}, {}), 0);
    // The table name holds a blank and quotes, and one column holds a quote. Names taken from the
    // database go into SQL text, so they must be quoted with inner quotes doubled.
    c.exec("CREATE TABLE \"odd \"\"t\"\"\" (id TEXT, \"we\"\"ird\" TEXT, n INTEGER)");
    c.exec("INSERT INTO \"odd \"\"t\"\"\" VALUES ('a', 'q', 1), ('b', 'r', 2)");
    EXPECT_EQ(table_columns(c, "odd \"t\""), (std::vector<std::string>{"id", "we\"ird", "n"}));
    // The overrides replace `id` and `n`, and the column not named keeps its source value. Row
    // ('a', 'q', 1) thus becomes ('c', 'q', 9). An override for a column the table lacks is passed
    // over, and the result is the number of rows copied.
    EXPECT_EQ(copy_rows(c, "odd \"t\"", "id = ?1", {std::string("a")},
                        {{"id", std::string("c")}, {"n", int64_t{9}}, {"not_a_column", std::string("z")}}),
              1);
    // Reading the whole table also shows that the source row and the row outside the condition are
    // unchanged.
    EXPECT_EQ(rows(c, "SELECT * FROM \"odd \"\"t\"\"\" ORDER BY id"),
              (Rows{{"a", "q", "1"}, {"b", "r", "2"}, {"c", "q", "9"}}));
  });
}

}  // namespace
}  // namespace mosk::testing
