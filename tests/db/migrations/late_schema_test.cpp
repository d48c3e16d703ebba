/*
 * Checks the schema at version 84: that a file there is sound, that an older file ends with
 * exactly the expected tables, that rows from before a step get the right values, and that the
 * constraints accept and refuse what they should. Files come from project_at at a chosen version,
 * and rows are inserted at the version where a later step must find them. The number 84 and the
 * table list are written out, so a further schema step means changing them here.
 */
#include <gtest/gtest.h>

#include "db/migrations/late_fixture.h"

namespace mosk::late_steps_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(LateSchema, AFreshFileAtTheLastVersionIsSound) {
  auto c = project_at(84);
  EXPECT_EQ(c.user_version(), 84);
  // integrity_check answers with the single row "ok" when it finds no fault, while
  // foreign_key_check returns one row for each broken reference, so there an empty result is the
  // good one.
  EXPECT_EQ(rows(c, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_TRUE(rows(c, "PRAGMA foreign_key_check").empty());
}

TEST(LateSchema, AFileAtVersion62MigratesToEveryTableOfTheLastVersion) {
  auto c = project_at(62);
  db::migrations::migrate_to_current(c);
  EXPECT_EQ(c.user_version(), 84);
  // The order here is free, because the list is sorted before the comparison. The comparison is
  // exact: a table that is missing fails the test, and so does one that is not listed.
  const char* tables[] = {
      "meta", "project", "local_user", "products", "alternatives", "schemes", "scheme_items", "budget_items", "events",
      "schedule_phases", "milestones", "dependencies", "library_refs", "sync_state", "sync_events", "presentations",
      "presentation_rooms", "room_prefixes", "room_order", "boards", "board_items", "images", "pins",
      "alternative_images", "attachments", "alternative_documents", "scheme_products", "task_lists", "task_fields",
      "task_groups", "tasks", "spaces", "presentation_spaces", "versions", "drawings", "version_drawings",
      "drawing_pages", "plan_pins", "calendars", "calendar_exceptions", "schedule_items", "schedule_dependencies",
      "schedule_baselines", "schedule_baseline_bars", "field_defs", "product_fields", "byggesak_cases",
      "byggesak_sections", "byggesak_slots", "byggesak_slot_attachments", "byggesak_form_values",
      "byggesak_overlay_elements", "documents", "byggesak_correspondence", "byggesak_case_date_settings",
      "board_layers", "byggesak_overlay_layers", "byggesak_page_scale", "color_swatches", "plan_markup_elements",
      "presentation_subjects", "presentation_versions", "presentation_cells", "presentation_sets",
      "presentation_groups", "price_approvals", "price_approval_lines", "measure_rows"};
  std::vector<std::string> want(std::begin(tables), std::end(tables));
  // std::string compares byte by byte, as SQLite's default collation does, so this order matches
  // the ORDER BY name of the query.
  std::sort(want.begin(), want.end());
  // Names that begin with sqlite_ belong to SQLite's own tables and are left out.
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            want);
}

// Data the steps fill in for rows that existed before them.
TEST(LateSchema, StepsFillExistingRows) {
  auto c = project_at(45);
  // One live and one soft-deleted case, since the country must be filled in for both.
  c.execute("INSERT INTO byggesak_cases (id, name, case_type, created_at, updated_at, deleted_at) "
            "VALUES ('live', 'a', NULL, ?1, ?1, NULL), ('gone', 'b', NULL, ?1, ?1, ?1)",
            kNow);
  // The slot type is derived from source_url: the slot with a URL becomes "form", the one without
  // becomes "file". The slot with the URL is also soft-deleted, which shows that deleted rows are
  // filled in too.
  c.execute("INSERT INTO byggesak_slots (id, case_id, title, source_url, created_at, updated_at, deleted_at) VALUES "
            "('form-gone', 'live', 't', 'https://example.org/f', ?1, ?1, ?1), ('file', 'live', 't', NULL, ?1, ?1, NULL)",
            kNow);
  c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('b', 'B', ?1, ?1)", kNow);
  c.execute("INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('i', 'b', 'text', ?1, ?1)",
            kNow);
  c.execute("INSERT INTO project (id, name, created_at, updated_at) VALUES ('p', 'P', ?1, ?1)", kNow);
  // The migration pauses at version 72 so that the approval goes in as a row the later steps find
  // already there. Inserted after the last step, it would show only column defaults.
  db::migrations::migrate_to(c, 72);
  c.execute("INSERT INTO price_approvals (id, approved_at, created_at, updated_at) VALUES ('a', ?1, ?1, ?1)", kNow);
  db::migrations::migrate_to_current(c);

  EXPECT_EQ(rows(c, "SELECT id, type FROM byggesak_slots ORDER BY id"), (Rows{{"file", "file"}, {"form-gone", "form"}}));
  EXPECT_EQ(rows(c, "SELECT id, country FROM byggesak_cases ORDER BY id"), (Rows{{"gone", "NO"}, {"live", "NO"}}));
  // The readers give SQL NULL as the text "NULL": an existing board item is not put on a layer.
  EXPECT_EQ(column(c, "SELECT layer_id FROM board_items"), std::vector<std::string>{"NULL"});
  // A project from before these columns gets 25.0 for the VAT rate and zero for markup and
  // contingency.
  EXPECT_EQ(rows(c, "SELECT vat_rate_pct, markup_pct, contingency_pct FROM project"), (Rows{{"25.0", "0.0", "0.0"}}));
  // An existing approval gets NULL here and not the 0.0 of the project, so it stays distinct from
  // an approval with a contingency of zero.
  EXPECT_EQ(rows(c, "SELECT contingency_pct, contingency_total, contingency_vat_total FROM price_approvals"),
            (Rows{{"NULL", "NULL", "NULL"}}));
}

// The constraints of the later tables, each on a fresh file at the last version.
TEST(LateSchema, ConstraintsAcceptAndRefuse) {
  // The name is printed when a case fails, the SQL runs on top of the setup rows, and ok says
  // whether it must go through.
  struct Case {
    const char* name;
    const char* sql;
    bool ok;
  };
  // Parents come before children because foreign keys are enforced. The rows also give the cases
  // something to act on: swatch s1 and scale ps1 are there to collide with, and the UPDATE cases
  // need a product and an image, since an UPDATE that matches no row checks no constraint and
  // would pass.
  const std::string setup =
      "INSERT INTO products (id, name, created_at, updated_at) VALUES ('p', 'P', 'x', 'x');"
      "INSERT INTO color_swatches (id, hex, name, created_at, updated_at) VALUES ('s1', '#aabbcc', 'Sand', 'x', 'x');"
      "INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('c', 'c', 'x', 'x');"
      "INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) VALUES ('s', 'c', 't', 'x', 'x');"
      "INSERT INTO byggesak_slot_attachments (id, slot_id, created_at, updated_at) VALUES ('a', 's', 'x', 'x');"
      "INSERT INTO byggesak_page_scale (id, attachment_id, page_index, ratio, created_at, updated_at) "
      "  VALUES ('ps1', 'a', 0, 200.0, 'x', 'x');"
      "INSERT INTO images (hash, mime, bytes, width, height, created_at) VALUES ('h', 'image/png', x'00', 1, 1, 'x');";
  // Most refusals stand beside a close neighbour that is accepted, which pins down the rule. A
  // scale is unique per attachment and page, so (a, 0) is refused a second time and (a, 1) is not.
  // A measure row may have sign -1 or count 0.5, but 0 in neither. The requirement cases first
  // insert the field that product_fields refers to, so both statements must succeed for the case
  // to count as accepted.
  const Case cases[] = {
      {"swatch with the same hex", "INSERT INTO color_swatches (id, hex, created_at, updated_at) "
                                   "VALUES ('s2', '#aabbcc', 'x', 'x')", false},
      {"swatch with the same name", "INSERT INTO color_swatches (id, hex, name, created_at, updated_at) "
                                    "VALUES ('s2', '#000000', 'Sand', 'x', 'x')", true},
      {"second scale of a page", "INSERT INTO byggesak_page_scale (id, attachment_id, page_index, ratio, created_at, "
                                 "updated_at) VALUES ('ps2', 'a', 0, 100.0, 'x', 'x')", false},
      {"scale of another page", "INSERT INTO byggesak_page_scale (id, attachment_id, page_index, ratio, created_at, "
                                "updated_at) VALUES ('ps2', 'a', 1, 100.0, 'x', 'x')", true},
      {"budget basis line", "UPDATE products SET budget_goal_basis = 'line'", true},
      {"budget basis unit", "UPDATE products SET budget_goal_basis = 'unit'", true},
      {"budget basis NULL", "UPDATE products SET budget_goal_basis = NULL", true},
      {"budget basis other", "UPDATE products SET budget_goal_basis = 'total'", false},
      {"quantity mode rows", "UPDATE products SET quantity_mode = 'rows'", true},
      {"quantity mode other", "UPDATE products SET quantity_mode = 'sum'", false},
      {"measure row sign 0", "INSERT INTO measure_rows (id, product_id, sign, created_at, updated_at) "
                             "VALUES ('m', 'p', 0, 'x', 'x')", false},
      {"measure row sign -1", "INSERT INTO measure_rows (id, product_id, sign, created_at, updated_at) "
                              "VALUES ('m', 'p', -1, 'x', 'x')", true},
      {"measure row count 0", "INSERT INTO measure_rows (id, product_id, count, created_at, updated_at) "
                              "VALUES ('m', 'p', 0, 'x', 'x')", false},
      {"measure row count 0.5", "INSERT INTO measure_rows (id, product_id, count, created_at, updated_at) "
                                "VALUES ('m', 'p', 0.5, 'x', 'x')", true},
      {"cutout forced 2", "UPDATE images SET cutout_forced = 2", false},
      {"cutout forced 1", "UPDATE images SET cutout_forced = 1", true},
      {"pdf form type xfa", "UPDATE images SET pdf_form_type = 'xfa'", true},
      {"pdf form type other", "UPDATE images SET pdf_form_type = 'pdf'", false},
      {"requirement rule atLeast", "INSERT INTO field_defs (id, scope, key, label, type, created_at, updated_at) "
                                   "VALUES ('f', 'core', 'k', 'K', 'number', 'x', 'x');"
                                   "INSERT INTO product_fields (product_id, field_def_id, req_priority, req_rule) "
                                   "VALUES ('p', 'f', 'must', 'atLeast')", true},
      {"requirement priority other", "INSERT INTO field_defs (id, scope, key, label, type, created_at, updated_at) "
                                     "VALUES ('f', 'core', 'k', 'K', 'number', 'x', 'x');"
                                     "INSERT INTO product_fields (product_id, field_def_id, req_priority) "
                                     "VALUES ('p', 'f', 'nice')", false},
      {"case without type", "INSERT INTO byggesak_cases (id, name, case_type, created_at, updated_at) "
                            "VALUES ('c2', 'c', NULL, 'x', 'x')", true},
      {"section of a missing case", "INSERT INTO byggesak_sections (id, case_id, name, created_at, updated_at) "
                                    "VALUES ('x', 'nope', 'n', 'x', 'x')", false},
  };
  for (const auto& tc : cases) {
    // Every case gets a new file, so a row accepted in one cannot collide in the next. Several
    // cases reuse ids such as 'ps2', 'm' and 'f' and depend on this.
    auto c = project_at(84);
    // The setup runs outside the try block, so an error in it fails the test and is not taken for
    // a refusal.
    c.exec(setup);
    bool ok = true;
    try {
      // Any SqliteError counts as a refusal, even one from a misspelled column. A new case with ok
      // = false therefore needs SQL that is valid apart from the value under test.
      c.exec(tc.sql);
    } catch (const db::SqliteError&) {
      ok = false;
    }
    // EXPECT lets the loop go on, so one run reports each case that differs.
    EXPECT_EQ(ok, tc.ok) << tc.name;
  }
}

}  // namespace
}  // namespace mosk::late_steps_test
