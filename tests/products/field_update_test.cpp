// The per-field product update: the accept/refuse table with its change-log
// rows, reference-code conflicts, and the effects of a change of room.
#include <gtest/gtest.h>

#include "products/product_fixture.h"

namespace mosk::testing {
namespace products_field_update_test {

// Drives products_update_field field by field and compares the reply, the stored column and the
// change log after it. Two tables carry the plain cases: an accepted value runs on a fresh
// product, so its old value is known, while the refused ones share one product that must come out
// unchanged. The later tests cover updates that depend on other rows: a ref code held elsewhere,
// and a room change, which can renumber the product, make a scheme and move its links. To look at
// one step alone, a test notes the last log id just before it and reads the rows after that.
class FieldUpdate : public ProductTest {
 protected:
  Json update(const std::string& id, const std::string& field, const Json& value) {
    return ok("products_update_field", {{"id", id}, {"field", field}, {"value", value}});
  }
  Json refused(const std::string& id, const std::string& field, const Json& value) {
    return err("products_update_field", {{"id", id}, {"field", field}, {"value", value}});
  }
  // Reads the table directly, so a test sees what was stored and not only what the reply says. The
  // value comes back as text: a SQL null reads as NULL and a real keeps its decimal, so 100 reads
  // as 100.0.
  std::string column(const std::string& id, const std::string& name) {
    return one("SELECT " + name + " FROM products WHERE id = '" + id + "'");
  }
};

// Part of the expected refusal text, so order and separators matter. It is not the full set of
// accepted categories: cat_x7 passes as well, though it is not listed.
const std::string kSlugs =
    "sanitaryware, tile_stone, flooring, lighting, furniture_ffe, textiles_upholstery, hardware_ironmongery, "
    "appliances, joinery_millwork, paint_wall_finishes, glazing, sanitary_fittings, doors, windows, wall_systems, "
    "insulation, ventilation_hvac, acoustic, roofing, structural_timber, structural_steel, other";

// A case gives the value as sent and the two texts expected from it. There is no field for the new
// logged value, because the log holds the sent JSON itself.
struct Accepted {
  std::string field;
  Json value;
  std::string stored;      // the column as SQLite writes it as text
  std::string old_logged;  // the fresh product's value, as the change log writes it
};

TEST_F(FieldUpdate, AcceptedValuesAreNormalisedStoredAndLogged) {
  // Blank text does not mean the same for every field. It clears ref_code, category, image_hash,
  // demand_unit and ai_summary to NULL, but target_dim_unit falls back to mm. Zero is a value of
  // its own: a demand_qty of 0 is stored as 0.0, and only null clears it.
  const std::vector<Accepted> cases = {
      {"status", " chosen ", "chosen", "\"draft\""},
      {"ref_code", " X-9 ", "X-9", "CODE"},
      {"ref_code", "", "NULL", "CODE"},
      {"ref_code", nullptr, "NULL", "CODE"},
      {"category", "flooring", "flooring", "null"},
      {"category", "cat_x7", "cat_x7", "null"},
      {"category", " \t ", "NULL", "null"},
      {"category", nullptr, "NULL", "null"},
      {"image_hash", " abc ", "abc", "null"},
      {"image_hash", "", "NULL", "null"},
      {"demand_qty", 0, "0.0", "null"},
      {"demand_qty", 12.5, "12.5", "null"},
      {"demand_qty", nullptr, "NULL", "null"},
      {"demand_unit", " m2 ", "m2", "null"},
      {"demand_unit", "", "NULL", "null"},
      {"waste_factor_pct", 100, "100.0", "0.0"},
      {"waste_factor_pct", 7.5, "7.5", "0.0"},
      {"target_width", 0, "0.0", "null"},
      {"target_height", nullptr, "NULL", "null"},
      {"target_dim_unit", "", "mm", "\"mm\""},
      {"target_dim_unit", " cm ", "cm", "\"mm\""},
      {"ai_summary", " A tap. ", "A tap.", "null"},
      {"ai_summary", "  ", "NULL", "null"},
      {"summary_edited", true, "1", "false"},
      {"installation_pattern", " herringbone ", "herringbone", "null"},
      {"installation_pattern", nullptr, "NULL", "null"},
      {"goal_enabled", true, "1", "false"},
      {"budget_goal_amount", 250, "250.0", "null"},
      {"budget_goal_amount", nullptr, "NULL", "null"},
      {"budget_goal_basis", "line", "line", "null"},
      {"budget_goal_basis", "unit", "unit", "null"},
      {"budget_goal_basis", nullptr, "NULL", "null"},
      {"budget_goal_incl_vat", false, "0", "true"},
      {"requirement_note", " min. 30 dB ", "min. 30 dB", "null"},
      {"quantity_mode", "rows", "rows", "\"total\""},
      {"or_equivalent", true, "1", "false"},
      {"ceiling_height_mm", 2400, "2400.0", "null"},
      {"wallpaper_trim_mm", nullptr, "NULL", "null"},
      {"deduction_limit_m2", 0.25, "0.25", "null"},
  };
  // With the clock held still, the product's stamp and the log row's time can be compared exactly.
  // The clock takes the Z form, the database writes the same instant with +00:00.
  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.field + " = " + c.value.dump());
    // A new product for each case keeps the old value at its default. On a shared one, the second
    // ref_code case would log X-9 as the old value.
    const Json created = create("Tap");
    const std::string id = created["id"];
    // A fresh product gets its ref code on creation, so the table cannot spell it out and holds
    // the marker CODE. The dump adds the JSON quotes that the log has.
    const std::string old_logged = c.old_logged == "CODE" ? created["ref_code"].dump() : c.old_logged;
    // Taken after the creation, so that only rows written by the update are compared.
    const auto before = last_log_id();
    Json p = update(id, c.field, c.value);
    EXPECT_EQ(p["id"], id);
    EXPECT_EQ(column(id, c.field), c.stored);
    EXPECT_EQ(column(id, "updated_at"), kNow);
    // Comparing the whole list also proves that one update writes exactly one row. For status the
    // column holds the trimmed text, while the new value in the log keeps the blanks around
    // chosen.
    EXPECT_EQ(log_rows(before),
              std::vector<LogRow>{log(kNow, "products", id, "update", c.field, old_logged, c.value.dump())});
  }
}

// The old value is logged in the column's type and not as it was once sent: 12 goes in as an
// integer and comes out as 12.0, and a flag stored as 1 comes out as true.
TEST_F(FieldUpdate, OldValuesAreLoggedWithTheColumnsType) {
  const std::string id = create_id("Tap");
  update(id, "demand_qty", 12);
  update(id, "target_dim_unit", "cm");
  update(id, "goal_enabled", true);
  // The three updates above only set up old values that differ from the defaults. Marking the log
  // here makes rows 0 to 3 line up with the four updates below.
  const auto before = last_log_id();
  update(id, "demand_qty", 0.1);
  update(id, "target_dim_unit", "m");
  update(id, "goal_enabled", false);
  update(id, "ref_code", " Z1 ");
  const auto rows = log_rows(before);
  // Stops the test on a wrong count, since the checks below index into the rows.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::make_pair(rows[0].old_value, rows[0].new_value), std::make_pair(std::optional<std::string>("12.0"),
                                                                                 std::optional<std::string>("0.1")));
  EXPECT_EQ(rows[1].old_value, "\"cm\"");
  EXPECT_EQ(rows[2].old_value, "true");
  // The value as sent, blanks included; stored trimmed.
  EXPECT_EQ(rows[3].new_value, "\" Z1 \"");
  EXPECT_EQ(column(id, "ref_code"), "Z1");
}

struct Refused {
  std::string field;
  Json value;
  std::string message;
};

TEST_F(FieldUpdate, RefusedValuesChangeNothing) {
  // Trimming and case differ by field. A status may have blanks around it but not a capital, while
  // budget_goal_basis and quantity_mode refuse even a leading blank. An empty installation_pattern
  // is refused although null clears it, and cat_ needs something after the prefix.
  const std::vector<Refused> cases = {
      {"room", 5, "expected string or null"},
      {"status", 3, "status must be a string"},
      {"status", nullptr, "status must be a string"},
      {"status", "Chosen", "status must be one of: draft, in_review, chosen, on_hold"},
      {"ref_code", 5, "expected string or null"},
      {"category", 1, "category must be a string or null"},
      {"category", "cat_", "category must be one of: " + kSlugs},
      {"category", "Flooring", "category must be one of: " + kSlugs},
      {"image_hash", true, "expected string or null"},
      {"demand_qty", -1, "demand_qty must be a finite number >= 0"},
      {"demand_qty", "1", "expected number or null"},
      {"demand_unit", 2, "demand_unit must be a string or null"},
      {"waste_factor_pct", 100.5, "waste_factor_pct must be between 0 and 100"},
      {"waste_factor_pct", -0.1, "waste_factor_pct must be between 0 and 100"},
      {"waste_factor_pct", "5", "expected number or null"},
      {"target_width", -1, "dimension must be >= 0"},
      {"target_height", "x", "expected number or null"},
      {"target_dim_unit", nullptr, "target_dim_unit must be a string"},
      {"ai_summary", 1, "ai_summary must be a string or null"},
      {"summary_edited", 1, "summary_edited must be a boolean"},
      {"summary_edited", "true", "summary_edited must be a boolean"},
      {"installation_pattern", "", "installation_pattern must be one of: straight, diagonal, herringbone, chevron, or null"},
      {"installation_pattern", 2, "installation_pattern must be a string or null"},
      {"goal_enabled", nullptr, "goal_enabled must be a boolean"},
      {"budget_goal_amount", -1, "budget_goal_amount must be a finite number >= 0"},
      {"budget_goal_amount", "1", "budget_goal_amount must be a number or null"},
      {"budget_goal_basis", "Line", "budget_goal_basis must be 'line', 'unit' or null"},
      {"budget_goal_basis", " line", "budget_goal_basis must be 'line', 'unit' or null"},
      {"budget_goal_incl_vat", 0, "budget_goal_incl_vat must be a boolean"},
      {"requirement_note", Json::array(), "requirement_note must be a string or null"},
      {"quantity_mode", " rows", "quantity_mode must be 'total' or 'rows'"},
      {"quantity_mode", nullptr, "quantity_mode must be 'total' or 'rows'"},
      {"or_equivalent", "false", "or_equivalent must be a boolean"},
      {"ceiling_height_mm", -5, "ceiling_height_mm must be a finite number >= 0"},
      {"wallpaper_trim_mm", "x", "expected number or null"},
      {"deduction_limit_m2", -0.5, "deduction_limit_m2 must be a finite number >= 0"},
      {"name", "X", "field 'name' is not updatable on products"},
      {"position", 1, "field 'position' is not updatable on products"},
  };
  const std::string id = create_id("Tap");
  const auto before = last_log_id();
  // The project holds one product, so element 0 is the one under test. The copy is compared after
  // the whole table has run, which shows that no refusal left a partial write.
  const Json product = ok("products_list_all")[0];
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.field + " = " + c.value.dump());
    EXPECT_EQ(refused(id, c.field, c.value), invalid(c.message));
  }
  EXPECT_EQ(ok("products_list_all")[0], product);
  EXPECT_EQ(last_log_id(), before);

  // NOT NULL meets a null waste.
  EXPECT_EQ(refused(id, "waste_factor_pct", nullptr)["tag"], "Sqlite");
  // The product is looked up before the value, the field before both; the
  // command runs under the project lock, so with no project open nothing is
  // checked.
  EXPECT_EQ(refused("nope", "status", 3), invalid("product not found: nope"));
  // Both the id and the field are wrong here, and the answer names the field.
  EXPECT_EQ(refused("nope", "name", "X"), invalid("field 'name' is not updatable on products"));
  // Has to stay at the end, because the checks above need an open project.
  ok("file_close");
  EXPECT_EQ(refused("nope", "name", "X"), kNoProject);
  EXPECT_EQ(refused("nope", "status", "draft"), kNoProject);
}

TEST_F(FieldUpdate, ARefCodeInUseIsRefusedNamingItsProduct) {
  const std::string other = create_id("Other");
  const std::string own = create_id("Own");
  // Written directly to the database so that the leading blank survives; the command would have
  // trimmed it. The refusal of k01 below therefore shows that the comparison ignores both case and
  // blanks in the stored code.
  set_product(build(), other, "ref_code", std::string(" K01"));
  update(own, "ref_code", "K02");
  EXPECT_EQ(refused(own, "ref_code", "k01"), invalid("ref code already in use: Other"));
  // The product's own code in another case is accepted as typed.
  update(own, "ref_code", " k02 ");
  EXPECT_EQ(column(own, "ref_code"), "k02");
  // A deleted product's code is free.
  ok("products_delete", {{"id", other}});
  // The same value was refused above, so only the deletion of the other product can have freed it.
  update(own, "ref_code", "k01");
  EXPECT_EQ(column(own, "ref_code"), "k01");
}

TEST_F(FieldUpdate, ARoomGivesANumericCodeTheRoomsNextCode) {
  const std::string kitchen = create_id("Worktop", "Kitchen");
  // Sets the highest code in the kitchen to 3, which makes K04 the next one.
  update(kitchen, "ref_code", "K03");
  const std::string numeric = create_id("Tap");
  update(numeric, "ref_code", "07");
  const std::string lettered = create_id("Basin");
  // The contrast to 07: this code has a letter, so the move to the kitchen must leave it as it is.
  update(lettered, "ref_code", "B03");

  const auto before = last_log_id();
  Json p = update(numeric, "room", "Kitchen");
  // The digits of 07 are not carried over. The new code is the room's letter with one more than
  // its highest number, 3 + 1, padded to two digits.
  EXPECT_EQ(p["ref_code"], "K04");
  EXPECT_EQ(p["room"], "Kitchen");
  EXPECT_EQ(column(numeric, "space_id"), one("SELECT id FROM spaces WHERE name = 'Kitchen'"));
  // The update changes the room, the code and the space together, yet it logs a single row.
  EXPECT_EQ(log_rows(before).size(), 1u);
  EXPECT_EQ(update(lettered, "room", "Kitchen")["ref_code"], "B03");

  // With room codes off a numeric code stays.
  ok("ref_format_set", {{"format", {{"room_code", false}, {"position", "before"}, {"separator", ""}, {"digits", 2}}}});
  const std::string plain = create_id("Plain");
  // Digits only, so the code would be replaced on the move if room codes were still on.
  update(plain, "ref_code", "09");
  EXPECT_EQ(update(plain, "room", "Bath")["ref_code"], "09");
}

TEST_F(FieldUpdate, ARoomWithoutASchemeGetsADefaultOneMappedAndActive) {
  const std::string id = create_id("Tap");
  clock().set("2025-02-03T04:05:06Z");
  // The blanks are trimmed before anything is made for the room, so the scheme, the space and the
  // mapping below all carry the name Laundry.
  update(id, "room", " Laundry ");
  const std::string made = one("SELECT id FROM schemes WHERE room = 'Laundry' AND deleted_at IS NULL");
  const std::string space = one("SELECT id FROM spaces WHERE name = 'Laundry'");
  EXPECT_EQ(select("SELECT name, space_id, position, created_at FROM schemes WHERE id = '" + made + "'"),
            (Rows{{"Default", space, "1.0", "2025-02-03T04:05:06+00:00"}}));
  EXPECT_EQ(select("SELECT room, scheme_id FROM presentation_rooms WHERE presentation_id = '" + presentation + "'"),
            (Rows{{"Laundry", made}}));
  // Read without a filter: the new pair must be the only row in the table.
  EXPECT_EQ(select("SELECT space_id, scheme_id FROM presentation_spaces"), (Rows{{space, made}}));
  EXPECT_EQ(meta("active_scheme_id"), made);
  // The relink moved the product from the room-less scheme into the new one.
  EXPECT_EQ(links(id), (Rows{{"Default", "Laundry", "-", "1.0"}}));
  EXPECT_EQ(names(ok("products_list")), std::vector<std::string>{"Tap"});
}

TEST_F(FieldUpdate, MovingRoomsCarriesTheChosenAlternative) {
  const std::string id = create_id("Tap", "Kitchen");
  const std::string kitchen = one("SELECT id FROM schemes WHERE room = 'Kitchen'");
  // Bath gets its scheme and mapping beforehand, so the move must use Bath A and not make a
  // default scheme. The product already in it holds position 1, which puts the newcomer at 2.0.
  const std::string bath_scheme = build().scheme("Bath A", std::string("Bath"));
  build().presentation_room(presentation, "Bath", bath_scheme);
  build().product("Already", std::string("Bath"), bath_scheme);
  // A scheme without a room belongs to the whole project, so its link must survive both moves.
  const std::string extra = build().scheme("Extra");
  build().link(extra, id);
  const std::string alt = build().alternative(id, "Chrome");
  choose(build(), kitchen, id, alt);

  const auto before = last_log_id();
  Json p = update(id, "room", "Bath");
  EXPECT_EQ(log_rows(before).size(), 1u);
  // Kitchen's link went; the product joined Bath A after its last link with
  // the choice; the project-wide link stayed.
  EXPECT_EQ(links(id), (Rows{{"Bath A", "Bath", alt, "2.0"}, {"Extra", "-", "-", "1.0"}}));
  // K01 is not a purely numeric code, so it stays even though the product has left the kitchen.
  EXPECT_EQ(p["ref_code"], "K01");

  // Back to a room whose scheme holds it already: the row stays, the choice
  // follows when there is one.
  const std::string alt2 = build().alternative(id, "Brass");
  // Sets up two different links: Bath A with Brass chosen and the kitchen with no choice. After
  // the move the kitchen row must still be at 1.0 but hold Brass, which shows that the existing
  // row was updated and no second one added.
  choose(build(), bath_scheme, id, alt2);
  build().link(kitchen, id);
  update(id, "room", "Kitchen");
  EXPECT_EQ(links(id), (Rows{{"Default", "Kitchen", alt2, "1.0"}, {"Extra", "-", "-", "1.0"}}));
}

TEST_F(FieldUpdate, TheSameRoomOrNoRoomLeavesLinksAlone) {
  const std::string id = create_id("Tap", "Kitchen");
  const std::string extra = build().scheme("Extra");
  build().link(extra, id);
  const Rows before_links = links(id);
  const auto before = last_log_id();
  clock().set("2025-02-03T04:05:06Z");
  // Even an unchanged room counts as an update: it is logged and stamps the product, and only the
  // links are left alone.
  update(id, "room", "Kitchen");
  EXPECT_EQ(links(id), before_links);
  EXPECT_EQ(log_rows(before).size(), 1u);
  EXPECT_EQ(column(id, "updated_at"), "2025-02-03T04:05:06+00:00");

  // Null and empty text both clear the room. The kitchen scheme keeps its link, so a product
  // without a room can still belong to a room's scheme.
  for (const Json& cleared : {Json(nullptr), Json("")}) {
    Json p = update(id, "room", cleared);
    EXPECT_EQ(p["room"], nullptr);
    EXPECT_EQ(p["ref_code"], "K01");
    EXPECT_EQ(column(id, "space_id"), "NULL");
    EXPECT_EQ(links(id), before_links);
  }
}

}  // namespace
}  // namespace mosk::testing
