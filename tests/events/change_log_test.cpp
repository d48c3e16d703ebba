/*
 * Covers the change log of a project database: how a logged row is stored, how the project's
 * updated_at stamp is touched, and how the changes since a given time are counted by area. Each
 * test builds a project at the newest supported schema, writes through the db functions with fixed
 * timestamps and then reads the tables or the summary back.
 */
#include "events/change_log.h"

#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/project_fixture.h"
#include "error/app_error.h"
#include "json/record.h"

namespace mosk::testing {
namespace {

// Row, operation and values are the same in every call, so table and time alone decide how the
// change is counted.
void log_at(db::Connection& c, const std::string& table, const std::string& ts) {
  db::log_change(c, table, "r", "insert", std::nullopt, std::nullopt, std::nullopt, ts);
}

TEST(ChangeLog, RowHoldsWhatTheCallerPassedAndNullForNone) {
  auto c = project_at(db::migrations::supported_version());
  EXPECT_EQ(db::log_change(c, "tasks", "*", "reorder", std::nullopt, std::nullopt, std::string("[\"b\",\"a\"]"),
                           "2024-05-01T10:00:00+00:00"),
            1);
  db::log_change(c, "field_defs", "f", "update", std::string("label"), std::string("\"A\""), std::string("\"B\""),
                 "2024-05-01T10:00:01+00:00");
  // The caller passes neither user nor source, so "solo" and "manual" are filled in; client_id and
  // batch_id stay null. The indexes below follow this column order, with new_value at 8.
  auto st = c.prepare(
      "SELECT ts, user_id, client_id, table_name, row_id, op, field, old_value, new_value, source, batch_id "
      "FROM events ORDER BY id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_text(0), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(st.get_text(1), "solo");
  EXPECT_TRUE(st.is_null(2));
  EXPECT_EQ(st.get_text(4), "*");
  EXPECT_TRUE(st.is_null(6));
  EXPECT_TRUE(st.is_null(7));
  EXPECT_EQ(st.get_text(8), "[\"b\",\"a\"]");
  EXPECT_EQ(st.get_text(9), "manual");
  EXPECT_TRUE(st.is_null(10));
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_text(6), "label");
  EXPECT_EQ(st.get_text(7), "\"A\"");
}

// The return value counts the rows changed: 0 while the key is missing, and no row appears; 1 once
// it exists.
TEST(ChangeLog, TouchUpdatedAtNeverInserts) {
  auto c = project_at(db::migrations::supported_version());
  EXPECT_EQ(db::touch_updated_at(c, "2024-01-01T00:00:00+00:00"), 0);
  EXPECT_EQ(c.query_int("SELECT count(*) FROM meta WHERE key = 'updated_at'"), 0);
  c.exec("INSERT INTO meta (key, value) VALUES ('updated_at', 'x')");
  EXPECT_EQ(db::touch_updated_at(c, "2024-01-01T00:00:00+00:00"), 1);
  EXPECT_EQ(c.query_text("SELECT value FROM meta WHERE key = 'updated_at'"), "2024-01-01T00:00:00+00:00");
}

TEST(ChangeLog, ChangesSinceCountsByAreaStrictlyAfterSince) {
  auto c = project_at(db::migrations::supported_version());
  const std::string since = "2024-05-01T10:00:00+00:00";
  log_at(c, "products", since);  // exactly at since: not counted
  // Half a second after `since`. It is later as text too, because "." sorts after "+".
  log_at(c, "products", "2024-05-01T10:00:00.5+00:00");
  log_at(c, "product_fields", "2024-05-02T00:00:00+00:00");
  log_at(c, "documents", "2024-05-02T00:00:00+00:00");
  log_at(c, "presentation_cells", "2024-05-02T00:00:00+00:00");
  log_at(c, "images", "2024-05-02T00:00:00+00:00");  // no area
  log_at(c, "meta", "2024-05-03T00:00:00+00:00");    // no area
  log_at(c, "tasks", "2024-04-30T00:00:00+00:00");   // before

  // products counts 2, its own row and the one from product_fields; documents and
  // presentation_cells give permits and versions one each, so the total is 2 + 1 + 1 = 4. The
  // images and meta rows make up the unclassified 2.
  auto r = events::changes_since(c, since);
  EXPECT_EQ(json::to_text(r),
            "{\"since\":\"2024-05-01T10:00:00+00:00\",\"watched\":[{\"area\":\"products\",\"count\":2},"
            "{\"area\":\"alternatives\",\"count\":0},{\"area\":\"schemes\",\"count\":0},"
            "{\"area\":\"project\",\"count\":0},{\"area\":\"tasks\",\"count\":0},{\"area\":\"schedule\",\"count\":0},"
            "{\"area\":\"permits\",\"count\":1},{\"area\":\"board\",\"count\":0},{\"area\":\"plans\",\"count\":0},"
            "{\"area\":\"presentations\",\"count\":0},{\"area\":\"versions\",\"count\":1}],\"unwatched\":[],"
            "\"unclassified_count\":2,\"total_watched\":4}");

  auto later = events::changes_since(c, "2099-01-01T00:00:00+00:00");
  // All areas are listed even when their counts are zero.
  EXPECT_EQ(later.watched.size(), 11u);
  EXPECT_EQ(later.total_watched, 0);
  EXPECT_EQ(later.unclassified_count, 0);
  // The reply keeps `since` as received, blanks included.
  EXPECT_EQ(events::changes_since(c, " 2099").since, " 2099");
  // The no-break space and the ideographic space count as blank too, so a test for ASCII spaces
  // would not be enough.
  for (const char* blank : {"", " ", "\t\n", "\u00a0", "\u3000 "}) {
    try {
      events::changes_since(c, blank);
      // ADD_FAILURE lets the loop go on to the remaining blanks, where FAIL would end the test.
      ADD_FAILURE() << "accepted a blank since";
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), "invalid input: since must not be empty");
    }
  }
}

}  // namespace
}  // namespace mosk::testing
