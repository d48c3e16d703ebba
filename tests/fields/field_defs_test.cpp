// Field definitions: keys made from labels, scopes, types and options, the
// edits, and the conversion of stored values when a number field's unit
// changes.
#include <gtest/gtest.h>

#include "fields/field_defs.h"
#include "support/fields_builders.h"
#include "support/harness.h"

namespace mosk::testing {
namespace fields_field_defs_test {

// Calls the field definition commands by name with JSON arguments and compares the replies, the
// stored rows and the change log. The first fixture covers creating, listing, editing and deleting
// definitions; the second builds on it with products and an alternative that hold values, to
// follow what a unit change does to them. Stored JSON is compared as text, so a row that was
// merely parsed and written back can be told from one left alone. Refusals are matched by their
// full message, except where the tail comes from the JSON parser.
Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }

// Spelled out by hand because it is part of the error text: adding, renaming or reordering a
// built-in category changes the message and must be repeated here.
const std::string kSlugs =
    "sanitaryware, tile_stone, flooring, lighting, furniture_ffe, textiles_upholstery, hardware_ironmongery, "
    "appliances, joinery_millwork, paint_wall_finishes, glazing, sanitary_fittings, doors, windows, wall_systems, "
    "insulation, ventilation_hvac, acoustic, roofing, structural_timber, structural_steel, other";

class FieldDefs : public HarnessTest {
 protected:
  // Sends each optional argument as an explicit null, so a test overwrites just the ones it is
  // about.
  Json create_args(const std::string& label, const std::string& type = "text", const std::string& scope = "core") {
    return {{"scope", scope}, {"label", label}, {"fieldType", type}, {"unit", nullptr},
            {"options", nullptr}, {"goalBearing", false}, {"tolerancePct", nullptr}};
  }
  Json create(const std::string& label, const std::string& type = "text", const std::string& scope = "core") {
    return ok("field_defs_create", create_args(label, type, scope));
  }
  // The command refuses a call without clearable, so an empty object is the default. Entries in
  // extra are assigned afterwards and can replace it.
  Json update(const std::string& id, Json extra) {
    Json args = {{"id", id}, {"clearable", Json::object()}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return call("field_defs_update", args).value;
  }
  // Keeps the order of the reply, which lets callers check sorting as well as content.
  std::vector<std::string> keys(const std::string& scope, bool include_core = false) {
    std::vector<std::string> out;
    for (const Json& d : ok("field_defs_list", {{"scope", scope}, {"includeCore", include_core}}))
      out.push_back(d["key"]);
    return out;
  }
};

TEST_F(FieldDefs, NoProjectOpen) {
  // One object carries the arguments of all the commands below, with values that pass the early
  // checks, so that each call gets as far as finding no open project.
  const Json args = {{"scope", "core"},        {"label", "L"},        {"fieldType", "text"}, {"goalBearing", false},
                     {"id", "x"},              {"clearable", Json::object()}, {"fieldDefId", "x"},
                     {"productId", "p"},       {"alternativeId", "a"}, {"category", "doors"},
                     {"includeCore", true},    {"orderedFieldDefIds", Json::array()}, {"value", nullptr},
                     {"unit", nullptr}};
  for (const char* cmd :
       {"field_defs_list", "field_defs_create", "field_defs_update", "field_defs_delete", "field_defs_set_display_unit",
        "field_def_value_count", "field_bundles_add_standard", "product_fields_list", "product_fields_list_all",
        "product_fields_add", "product_fields_remove", "product_fields_reorder", "product_fields_set_requirement",
        "products_get_field_values", "alternatives_get_field_values", "products_get_field_values_all",
        "products_set_field_value", "alternatives_set_field_value"})
    EXPECT_EQ(err(cmd, args), app_error("NoProjectOpen", "no project is currently open")) << cmd;
  // Checks made before the lock answer first.
  EXPECT_EQ(err("field_defs_list", {{"scope", "Doors"}, {"includeCore", false}}),
            invalid("scope must be 'core' or one of: " + kSlugs));
  // The label is trimmed before the test for emptiness, so two spaces count as no label.
  EXPECT_EQ(err("field_defs_create", create_args("  ")), invalid("field label cannot be empty"));
}

TEST_F(FieldDefs, KeysAreMadeFromLabels) {
  // A label is lower-cased, each run of other characters becomes one underscore, and underscores
  // at the ends are dropped. A key that would start with a digit gets f_ in front, and a label
  // with nothing left becomes "field". Lower-casing must come before the ASCII filter: the other
  // way round, the Kelvin sign would be a separator and its label would give "factor".
  const std::pair<const char*, const char*> cases[] = {
      {"Fire resistance (REI)", "fire_resistance_rei"},
      {"  U-value \t", "u_value"},
      {"2nd coat", "f_2nd_coat"},
      {"3D model", "f_3d_model"},
      {"--Lead__time--", "lead_time"},
      {"!!!", "field"},
      {"\u00c6\u00f8\u00e5", "field"},             // only non-ASCII letters
      {"Stra\u00dfe", "stra_e"},                    // ß is a separator
      {"\u0130stanbul", "i_stanbul"},               // İ lower-cases to i and a combining dot
      {"\u212a-factor", "k_factor"},                // the Kelvin sign lower-cases to ASCII k
      {"A\u00a0B", "a_b"},
  };
  for (const auto& [label, key] : cases) EXPECT_EQ(field_defs::slugify(label), key) << label;
}

TEST_F(FieldDefs, CreateStoresTheRowAndLogsIt) {
  open_seeded();
  clock().set("2026-02-03T04:05:06Z");
  Json args = create_args("  Sound rating ", "number", "doors");
  args["unit"] = "dB";
  args["goalBearing"] = true;
  args["tolerancePct"] = 2.5;
  Json def = ok("field_defs_create", args);
  // The id is new on each run, so it is compared with itself here and checked by its length, that
  // of a UUID in text form, further down. Position 1.0 is the first place in the doors scope, and
  // the label has lost its outer spaces.
  EXPECT_EQ(def, (Json{{"id", def["id"]},
                       {"scope", "doors"},
                       {"key", "sound_rating"},
                       {"label", "Sound rating"},
                       {"type", "number"},
                       {"unit", "dB"},
                       {"options", "{}"},
                       {"goal_bearing", true},
                       {"tolerance_pct", 2.5},
                       {"position", 1.0},
                       {"created_at", "2026-02-03T04:05:06+00:00"},
                       {"updated_at", "2026-02-03T04:05:06+00:00"},
                       {"display_unit", nullptr}}));
  EXPECT_EQ(def["id"].get<std::string>().size(), 36u);
  // A creation is logged as one insert for the whole row, with none of the optional columns
  // filled.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{"2026-02-03T04:05:06+00:00", "field_defs", def["id"], "insert",
                                              std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2026-02-03T04:05:06+00:00");
  // Options are stored as sent; selects without options get an empty choice list.
  Json opts = create_args("Finish", "single_select");
  // The odd spacing and the additional members are deliberate: they would be lost if the options
  // were parsed and written out again.
  opts["options"] = R"({ "choices": [ {"id":"a","label":"A","x":1} ], "extra": true })";
  EXPECT_EQ(ok("field_defs_create", opts)["options"], opts["options"]);
  // Null options are replaced by an empty choice list for a select, whereas an explicit "{}" is
  // refused.
  EXPECT_EQ(create("Style", "multi_select")["options"], R"({"choices":[]})");
}

TEST_F(FieldDefs, KeysAreUniquePerScopeAmongLiveDefinitions) {
  open_seeded();
  EXPECT_EQ(create("Colour")["key"], "colour");
  // This one gets colour_2, which the last line of the test confirms, so the next definition with
  // the same base key moves on to colour_3.
  const std::string second = create("Colour")["id"];
  EXPECT_EQ(create("colour!")["key"], "colour_3");
  EXPECT_EQ(create("Colour", "text", "doors")["key"], "colour");
  // Index 0 is the seeded lead_time, so index 1 is the first Colour.
  const std::string first = ok("field_defs_list", {{"scope", "core"}, {"includeCore", false}})[1]["id"];
  ok("field_defs_delete", {{"id", first}});
  // The deleted definition has freed the plain key, which is taken again in place of colour_4.
  EXPECT_EQ(create("Colour")["key"], "colour");
  EXPECT_EQ(create("\u00e6")["key"], "field");
  EXPECT_EQ(create("?")["key"], "field_2");
  // The key is fixed at creation; a new label does not produce a new one.
  EXPECT_EQ(update(second, {{"label", "Renamed"}})["key"], "colour_2");
}

TEST_F(FieldDefs, PositionsFollowTheLargestLiveOneOfTheScope) {
  open_seeded();
  EXPECT_EQ(create("A", "text", "cat_x")["position"], 1.0);
  EXPECT_EQ(create("B", "text", "cat_x")["position"], 2.0);
  // A fractional position shows that the next one is the largest plus 1, 4.25 + 1 = 5.25, and
  // neither a row count nor a rounded number.
  build().sql("UPDATE field_defs SET position = 4.25 WHERE scope = 'cat_x' AND key = 'b'");
  EXPECT_EQ(create("C", "text", "cat_x")["position"], 5.25);
  // The seeded core definition sits at 1.
  EXPECT_EQ(create("Core one")["position"], 2.0);
}

TEST_F(FieldDefs, CreateRefusals) {
  open_seeded();
  // The options are either null or a string holding JSON text, as the command receives them. A
  // string such as "[]" is thus valid JSON of the wrong shape, not a Json array.
  struct Case {
    std::string scope, type;
    Json options;
    std::string message;  // "" when accepted
  };
  const std::string types =
      "text, long_text, number, dimension, single_select, multi_select, boolean, date, money, color, material, url, "
      "certification, formula";
  // Scopes and types are case-sensitive, and a user category needs something after cat_. For
  // formulas, resultUnit is read as a currency only when resultType is "money"; otherwise, even
  // with a resultType of 7, it must be a known unit token, and null passes as no unit.
  const Case cases[] = {
      {"Doors", "text", nullptr, "scope must be 'core' or one of: " + kSlugs},
      {"cat_", "text", nullptr, "scope must be 'core' or one of: " + kSlugs},
      {"cat_x", "text", nullptr, ""},
      {"core", "Text", nullptr, "field type must be one of: " + types},
      {"core", "text", "[]", "options must be a JSON object"},
      {"core", "text", "{\"a\":1}", ""},
      {"core", "single_select", "{}", "single_select options must have a choices array"},
      {"core", "single_select", R"({"choices":{}})", "single_select options must have a choices array"},
      {"core", "multi_select", R"({"choices":[{"id":1,"label":"x"}]})",
       "each multi_select choice needs string id and label"},
      {"core", "single_select", R"({"choices":["a"]})", "each single_select choice needs string id and label"},
      {"core", "formula", nullptr, "formula options must have a non-empty 'formula' string"},
      {"core", "formula", R"({"formula":" \t"})", "formula options must have a non-empty 'formula' string"},
      {"core", "formula", R"({"formula":"a*b","resultUnit":5})", "formula resultUnit must be a string"},
      {"core", "formula", R"({"formula":"a*b","resultUnit":"nok","resultType":"money"})",
       "'nok' is not a valid 3-letter currency code for a money formula resultUnit"},
      {"core", "formula", R"({"formula":"a*b","resultUnit":"NOK","resultType":"money"})", ""},
      {"core", "formula", R"({"formula":"a*b","resultUnit":"m2"})", ""},
      {"core", "formula", R"({"formula":"a*b","resultUnit":"m2","resultType":7})", ""},
      {"core", "formula", R"({"formula":"a*b","resultUnit":null})", ""},
      {"core", "formula", R"({"formula":"a*b","resultUnit":"metres"})",
       "'metres' is not a known unit token for formula resultUnit"},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    Json args = create_args("Field", c.type, c.scope);
    args["options"] = c.options;
    if (c.message.empty()) {
      EXPECT_TRUE(call("field_defs_create", args).ok) << c.type << " " << c.options;
      ++accepted;
    } else {
      EXPECT_EQ(err("field_defs_create", args), invalid(c.message)) << c.type << " " << c.options;
    }
  }
  // Only the start of the message is compared, as the rest is the parser's own wording.
  const std::string broken = err("field_defs_create", [&] {
    Json a = create_args("Field");
    a["options"] = "{";
    return a;
  }())["message"];
  EXPECT_TRUE(broken.starts_with("invalid input: options is not valid JSON: ")) << broken;
  // Each accepted case leaves one log row, so an additional row would mean that a refused creation
  // had written something.
  EXPECT_EQ(log_rows().size(), static_cast<size_t>(accepted));
}

TEST_F(FieldDefs, ListPutsCoreFirstWhenAsked) {
  open_seeded();
  create("Width", "number", "doors");
  create("Extra");
  EXPECT_EQ(keys("doors"), (std::vector<std::string>{"width"}));
  // Width was created before Extra but comes last, so the core group goes first whatever the order
  // of creation. Asking for core with includeCore set does not list it twice.
  EXPECT_EQ(keys("doors", true), (std::vector<std::string>{"lead_time", "extra", "width"}));
  EXPECT_EQ(keys("core", true), (std::vector<std::string>{"lead_time", "extra"}));
  // A well-formed user category without definitions gives an empty list, while the bare prefix is
  // refused.
  EXPECT_EQ(keys("cat_unused"), std::vector<std::string>{});
  EXPECT_EQ(err("field_defs_list", {{"scope", "cat_"}, {"includeCore", true}}),
            invalid("scope must be 'core' or one of: " + kSlugs));
}

TEST_F(FieldDefs, UpdateWritesTheGivenColumns) {
  open_seeded();
  const std::string id = create("Width", "number")["id"];
  clock().set("2026-03-01T00:00:00Z");
  const int64_t before = last_log_id();
  // An update without changes leaves the row's own timestamp alone, yet it is still logged and
  // still moves the project's updated_at.
  Json same = update(id, {});
  EXPECT_EQ(same["label"], "Width");
  EXPECT_EQ(same["updated_at"], "2025-01-01T00:00:00+00:00");  // no column written
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2026-03-01T00:00:00+00:00", "field_defs", id, "update",
                                                    std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2026-03-01T00:00:00+00:00");

  // Unit and tolerance travel inside clearable because they can be emptied: a null there clears
  // the column, as the next update shows, while a missing entry leaves it as it is.
  Json changed = update(id, {{"label", " Breadth "},
                             {"clearable", {{"unit", "mm"}, {"tolerancePct", 5}}},
                             {"options", "{\"step\":1}"},
                             {"goalBearing", true},
                             {"position", 7.5}});
  EXPECT_EQ(changed["label"], "Breadth");
  EXPECT_EQ(changed["key"], "width");
  EXPECT_EQ(changed["unit"], "mm");
  EXPECT_EQ(changed["tolerance_pct"], 5.0);
  EXPECT_EQ(changed["options"], "{\"step\":1}");
  EXPECT_EQ(changed["goal_bearing"], true);
  EXPECT_EQ(changed["position"], 7.5);
  EXPECT_EQ(changed["updated_at"], "2026-03-01T00:00:00+00:00");
  Json cleared = update(id, {{"clearable", {{"unit", nullptr}, {"tolerancePct", nullptr}}}});
  EXPECT_EQ(cleared["unit"], nullptr);
  EXPECT_EQ(cleared["tolerance_pct"], nullptr);

  EXPECT_EQ(update(id, {{"label", " "}}), invalid("field label cannot be empty"));
  EXPECT_EQ(update("nope", {}), invalid("field def not found: nope"));
  // Options are checked against the stored type, since an update does not send one.
  EXPECT_EQ(update(create("Pick", "single_select")["id"], {{"options", "{}"}}),
            invalid("single_select options must have a choices array"));
  // A unit of the wrong JSON type and a missing clearable both fail the call; just the failure is
  // checked, not its wording.
  EXPECT_FALSE(call("field_defs_update", {{"id", id}, {"clearable", {{"unit", 5}}}}).ok);
  EXPECT_FALSE(call("field_defs_update", {{"id", id}}).ok);
}

TEST_F(FieldDefs, DeleteAndDisplayUnit) {
  open_seeded();
  const std::string id = create("Height", "dimension")["id"];
  clock().set("2026-04-01T00:00:00Z");
  for (const char* unit : {"mm", "cm", "m", "in", "ft"})
    EXPECT_EQ(ok("field_defs_set_display_unit", {{"id", id}, {"unit", unit}})["display_unit"], unit);
  EXPECT_EQ(ok("field_defs_set_display_unit", {{"id", id}, {"unit", nullptr}})["display_unit"], nullptr);
  // Units must match in lower case, and an empty string is not accepted as a way to clear the
  // value; that takes null.
  for (const char* unit : {"MM", "yd", ""})
    EXPECT_EQ(err("field_defs_set_display_unit", {{"id", id}, {"unit", unit}}),
              invalid("display_unit must be one of mm, cm, m, in, ft, or null"));
  // The display unit is set without a log row and without touching the project's updated_at, which
  // still shows the time of the creation although the clock has moved on.
  EXPECT_EQ(log_rows().size(), 1u);  // the creation only
  EXPECT_EQ(meta("updated_at"), "2025-01-01T00:00:00+00:00");

  EXPECT_EQ(ok("field_defs_delete", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(log_rows().back().op, "delete");
  // Deleting keeps the row and stamps both columns with the same time.
  EXPECT_EQ(build().select("SELECT deleted_at, updated_at FROM field_defs WHERE id = '" + id + "'"),
            (std::vector<std::vector<std::string>>{{"2026-04-01T00:00:00+00:00", "2026-04-01T00:00:00+00:00"}}));
  // From here on the definition counts as missing for each command, though set_display_unit words
  // its refusal differently.
  EXPECT_EQ(err("field_defs_delete", {{"id", id}}), invalid("field def not found: " + id));
  EXPECT_EQ(err("field_defs_set_display_unit", {{"id", id}, {"unit", "mm"}}), invalid("no field_def " + id));
  EXPECT_EQ(update(id, {}), invalid("field def not found: " + id));
}

// Adds two live products, a deleted one and an alternative of P1, so that tests can put values in
// both stores and see which rows a unit change reaches.
class FieldUnits : public FieldDefs {
 protected:
  void SetUp() override {
    open_seeded();
    auto b = build();
    p1 = b.product("P1");
    p2 = b.product("P2");
    gone = b.product("Gone");
    b.sql("UPDATE products SET deleted_at = '2024-01-01T00:00:00Z' WHERE id = ?1", gone);
    a1 = b.alternative(p1, "A1");
  }
  // The builder derives the id from the key, which is why the stored values below use fd_test_w.
  std::string number_field(const std::string& unit) {
    auto b = build();
    return field_def(b, {.key = "w", .type = "number", .unit = unit});
  }
  // Returns the stored text unparsed, so spacing, key order and 10 against 10.0 all matter in a
  // comparison.
  std::string spec(const std::string& id) {
    return build().select("SELECT spec_json FROM products WHERE id = '" + id + "'")[0][0];
  }
  std::string values(const std::string& id) {
    return build().select("SELECT field_values FROM alternatives WHERE id = '" + id + "'")[0][0];
  }
  // Goes through the ordinary update, as the conversion of stored values is a side effect of
  // changing the unit there.
  Json set_unit(const std::string& id, const std::string& unit) {
    return update(id, {{"clearable", {{"unit", unit}}}});
  }
  std::string p1, p2, gone, a1;
};

TEST_F(FieldUnits, NumberValuesAreConvertedWithTheUnit) {
  const std::string fd = number_field("mm");
  auto b = build();
  // The four rows cover the cases: 100 mm becomes 10.0 cm, a row without this field keeps even its
  // spacing, and the deleted product stays at 100. The alternative goes from 2.5 to 0.25, and its
  // nested keys come back sorted because the row is written out anew.
  product_values(b, p1, R"({"fd_test_w":100,"other":1})");
  product_values(b, p2, R"({ "other" : null })");
  product_values(b, gone, R"({"fd_test_w":100})");
  alternative_values(b, a1, R"({"fd_test_w":2.5,"z":{"b":1,"a":2}})");
  EXPECT_EQ(set_unit(fd, "cm")["unit"], "cm");
  EXPECT_EQ(spec(p1), R"({"fd_test_w":10.0,"other":1})");
  EXPECT_EQ(spec(p2), R"({ "other" : null })");  // not written at all
  EXPECT_EQ(spec(gone), R"({"fd_test_w":100})");
  EXPECT_EQ(values(a1), R"({"fd_test_w":0.25,"z":{"a":2,"b":1}})");
  // Converting a value does not count as an edit of the product, so its timestamp stays.
  EXPECT_EQ(build().select("SELECT updated_at FROM products WHERE id = '" + p1 + "'")[0][0],
            ProjectBuilder::kBuiltAt);

  field_def(b, {.key = "len", .type = "number", .unit = "in", .id = "fd_in"});
  product_values(b, p1, R"({"fd_in":12})");
  product_values(b, p2, R"({"fd_in":2})");
  set_unit("fd_in", "ft");
  // Exact floating-point results are expected: 12 in gives a hair under 1 ft, and 2 ft a hair over
  // 24 in. Rounding the result, or doing the same arithmetic in another order, can change the last
  // digits and fail here.
  EXPECT_EQ(spec(p1), R"({"fd_in":0.9999999999999998})");
  b.sql("UPDATE field_defs SET unit = 'ft' WHERE id = 'fd_in'");
  product_values(b, p1, R"({"fd_in":2})");
  set_unit("fd_in", "in");
  EXPECT_EQ(spec(p1), R"({"fd_in":24.000000000000004})");
}

TEST_F(FieldUnits, RefusedChangesLeaveEverythingAsItWas) {
  const std::string fd = number_field("mm");
  auto b = build();
  const std::string before = R"({"fd_test_w":100})";
  // P1 holds a value that converts without trouble, so a refusal caused by the alternative must
  // also undo the work on the product.
  product_values(b, p1, before);
  const int64_t log_before = last_log_id();
  struct Case {
    std::string alt_values, unit, message;
  };
  // The first two cases fail on the units alone, whatever the values are; "MM" is unknown because
  // unit names are case-sensitive. The last two have compatible units and fail on the alternative,
  // first on a number stored as a string, then on an array where an object belongs.
  const Case cases[] = {
      {"{}", "kg", "cannot change unit from 'mm' to 'kg': different unit dimensions (Linear vs Weight)"},
      {"{}", "MM", "cannot change unit from 'mm' to 'MM': different unit dimensions (Linear vs unknown)"},
      {R"({"fd_test_w":"12"})", "cm",
       "alternatives.field_values for " + a1 + ": value for field_def fd_test_w is not a number"},
      {"[]", "cm", "alternatives.field_values for " + a1 + " is not valid JSON: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    alternative_values(b, a1, c.alt_values);
    EXPECT_EQ(set_unit(fd, c.unit), invalid(c.message)) << c.unit;
    // The product row converted before the failing one is back as it was.
    EXPECT_EQ(spec(p1), before);
    EXPECT_EQ(values(a1), c.alt_values);
  }
  alternative_values(b, a1, "{oops");
  const std::string broken = set_unit(fd, "cm")["message"];
  EXPECT_TRUE(broken.starts_with("invalid input: alternatives.field_values for " + a1 + " is not valid JSON: "))
      << broken;
  EXPECT_EQ(spec(p1), before);
  // The definition keeps its unit too, and nothing was logged, so the refused update is undone as
  // a whole.
  EXPECT_EQ(build().select("SELECT unit FROM field_defs WHERE id = '" + fd + "'")[0][0], "mm");
  EXPECT_TRUE(log_rows(log_before).empty());
}

TEST_F(FieldUnits, OnlyNumberFieldsWithAKnownUnitConvert) {
  auto b = build();
  const std::string rating = field_def(b, {.key = "u", .type = "number", .unit = "W/m2K"});
  // Two unknown units do not count as the same dimension, and the change is refused even though no
  // value is stored.
  EXPECT_EQ(set_unit(rating, "W/m\u00b2K"),
            invalid("cannot change unit from 'W/m2K' to 'W/m\u00b2K': different unit dimensions (unknown vs unknown)"));
  const std::string bare = field_def(b, {.key = "n", .type = "number"});
  const std::string dim = field_def(b, {.key = "d", .type = "dimension", .unit = "mm"});
  const std::string count = field_def(b, {.key = "c", .type = "number", .unit = "each"});
  // The dimension value carries its own unit, and the bare number had none to convert from, so
  // neither is expected to change.
  product_values(b, p1, R"({"fd_test_d":{"unit":"mm","value":1},"fd_test_n":5})");
  // Going from no unit to one is allowed and leaves the stored 5 as it is.
  EXPECT_EQ(set_unit(bare, "mm")["unit"], "mm");
  // The check for matching dimensions applies to number fields, so a dimension field may go from
  // mm to kg.
  EXPECT_EQ(set_unit(dim, "kg")["unit"], "kg");
  EXPECT_EQ(spec(p1), R"({"fd_test_d":{"unit":"mm","value":1},"fd_test_n":5})");
  // Count units have no factors: fine without values, refused with one.
  EXPECT_EQ(set_unit(count, "pair")["unit"], "pair");
  product_values(b, p2, R"({"fd_test_c":3})");
  // The refusal names pair, not each, because the change before it succeeded: at that point no
  // product held a value for this field.
  EXPECT_EQ(set_unit(count, "box"), invalid("cannot convert field value from unit 'pair' to 'box'"));
}

TEST_F(FieldUnits, ValueCountsCoverBothStores) {
  auto b = build();
  const std::string fd = number_field("mm");
  const std::string a2 = b.alternative(p2, "A2");
  // A stored 0 and a stored false count as values, which gives the 2 below. The null, the deleted
  // product and the product whose JSON is an array add nothing.
  product_values(b, p1, R"({"fd_test_w":0})");
  product_values(b, p2, "[]");
  product_values(b, gone, R"({"fd_test_w":1})");
  alternative_values(b, a1, R"({"fd_test_w":false})");
  alternative_values(b, a2, R"({"fd_test_w":null})");
  EXPECT_EQ(ok("field_def_value_count", {{"fieldDefId", fd}}), 2);
  // An id that does not exist is not an error, just a count of 0.
  EXPECT_EQ(ok("field_def_value_count", {{"fieldDefId", "unknown"}}), 0);
  // An array is passed over when counting, but text that cannot be parsed stops the count with an
  // error. Unlike the message from a conversion, this one does not name the row.
  alternative_values(b, a2, "nope");
  const std::string broken = err("field_def_value_count", {{"fieldDefId", fd}})["message"];
  EXPECT_TRUE(broken.starts_with("invalid input: alternatives.field_values is not valid JSON: ")) << broken;
  EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace mosk::testing
