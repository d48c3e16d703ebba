// Price approvals: the snapshot with its contingency, supersession, the
// current approval and the history; the one-time rounding notice.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "presentations/price_approvals/approvals.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace mosk::testing {
namespace {

using records::ProductSummary;

// Takes price approvals and checks the frozen totals and lines, the chain in which a new approval
// replaces the current one, and the one-time rounding notice. priced() makes a summary with VAT at
// a quarter of the net, and approve() hands such summaries straight to create_approval, so lines
// can be tested without products in the project; the commands then read the result back. The
// exact_rounding_since entry in meta ties the tests together: lines created before it, or while it
// is absent, are marked, and rounding_notice_take writes it when it is missing.
ProductSummary priced(const std::string& product, double total, const std::string& currency = "EUR",
                      std::optional<double> markup = 10.0) {
  ProductSummary s;
  s.product_id = product;
  s.chosen_alt_id = "alt-" + product;
  s.chosen_currency = currency;
  s.chosen_total = total;
  s.chosen_vat_amount = total / 4;
  s.chosen_gross = total + total / 4;
  s.chosen_vat_rate_pct = 25.0;
  s.chosen_markup_pct = markup;
  return s;
}

class PriceApprovals : public HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }

  // The command's body with the summaries given, in one transaction.
  Json approve(const std::vector<ProductSummary>& summaries, const std::optional<std::string>& by = std::nullopt,
               const std::optional<std::string>& note = std::nullopt) {
    const std::string now = format_rfc3339(clock().now());
    return json::to_value(state::with_conn(states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      auto approval = price_approvals::create_approval(c, summaries, by, note, now);
      // Without the commit the approval would end with the transaction, and the commands that read
      // it afterwards would find nothing.
      tx.commit();
      return approval;
    }));
  }
  void pricing(double contingency, double vat, const std::string& currency = "EUR") {
    build().sql("UPDATE project SET contingency_pct = ?1, vat_rate_pct = ?2, currency = ?3", contingency, vat,
                currency);
  }
};

TEST_F(PriceApprovals, ContingencyIsRoundedExactlyOnTheProjectCurrency) {
  pricing(5, 25);
  build().sql("UPDATE meta SET value = '2025-01-01T00:00:00+00:00' WHERE key = 'exact_rounding_since'");
  clock().set("2025-05-05T05:05:05Z");
  ProductSummary unpriced;
  unpriced.product_id = "p-none";
  // Only the line in the project currency counts for the contingency: 5% of 5.70 is 0.285, rounded
  // up to 0.29, and 25% VAT on that is 0.0725, so 0.07. The double nearest 0.285 lies just below
  // it and would round to 0.28. The SEK line is kept but not counted, and the summary without a
  // chosen alternative gives no line.
  Json a = approve({priced("p1", 5.70), priced("p2", 100, "SEK", std::nullopt), unpriced}, "Ann", "");
  EXPECT_EQ(a, (Json{{"id", a["id"]},
                     {"approved_at", "2025-05-05T05:05:05+00:00"},
                     {"approved_by", "Ann"},
                     {"note", ""},
                     {"superseded_by", nullptr},
                     {"created_at", "2025-05-05T05:05:05+00:00"},
                     {"updated_at", "2025-05-05T05:05:05+00:00"},
                     {"contingency_pct", 5.0},
                     {"contingency_total", 0.29},
                     {"contingency_vat_total", 0.07}}));
  Json current = ok("price_approval_current_get");
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0], a);
  ASSERT_EQ(current[1].size(), 2u);
  EXPECT_EQ(current[1][0]["product_id"], "p1");
  EXPECT_EQ(current[1][0]["alternative_id"], "alt-p1");
  EXPECT_EQ(current[1][0]["net_amount"], 5.70);
  EXPECT_EQ(current[1][0]["markup_pct"], 10.0);
  EXPECT_EQ(current[1][1]["currency"], "SEK");
  EXPECT_EQ(current[1][1]["markup_pct"], 0.0);
  // Taken after the file began to round exactly.
  EXPECT_EQ(current[1][0]["before_exact_rounding"], false);
  EXPECT_TRUE(events().empty());

  pricing(0, 25);
  // At 0% the contingency is 0.0, not null. The name and note left out come back as null, whereas
  // the empty note above stayed an empty string.
  Json none = approve({priced("p1", 5.70)});
  EXPECT_EQ(none["contingency_total"], 0.0);
  EXPECT_EQ(none["contingency_vat_total"], 0.0);
  EXPECT_EQ(none["approved_by"], nullptr);
  EXPECT_EQ(none["note"], nullptr);
}

TEST_F(PriceApprovals, EachApprovalSupersedesTheCurrentOne) {
  EXPECT_EQ(ok("price_approval_current_get"), nullptr);
  EXPECT_EQ(ok("price_approval_history_list"), Json::array());
  clock().set("2025-01-01T00:00:00Z");
  Json first = approve({priced("p1", 10)});
  clock().set("2025-02-01T00:00:00Z");
  Json second = approve({});
  Json history = ok("price_approval_history_list");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0], second);
  // Being replaced changes the old row's superseded_by and updated_at; its approved_at stays.
  EXPECT_EQ(history[1]["superseded_by"], second["id"]);
  EXPECT_EQ(history[1]["updated_at"], "2025-02-01T00:00:00+00:00");
  EXPECT_EQ(history[1]["approved_at"], "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(ok("price_approval_current_get"), Json::array({second, Json::array()}));
  // Exactly one approval has no successor, and that is the current one.
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM price_approvals WHERE superseded_by IS NULL")[0][0], "1");

  // Through the command: the seeded project prices no product, so the
  // approval has no lines, and it supersedes the second.
  clock().set("2025-03-01T00:00:00Z");
  Json third = ok("price_approval_create", {{"approvedBy", nullptr}, {"note", "line 1\nline 2"}});
  EXPECT_EQ(third["note"], "line 1\nline 2");
  EXPECT_EQ(ok("price_approval_history_list")[1]["superseded_by"], third["id"]);
  EXPECT_TRUE(events().empty());
}

TEST_F(PriceApprovals, FailuresAreReportedNotTakenAsNone) {
  approve({priced("p1", 10)});
  // An unreadable current approval is an error, not "no approval".
  build().sql("ALTER TABLE price_approvals RENAME TO price_approvals_gone");
  EXPECT_EQ(call("price_approval_current_get").value["tag"], "Sqlite");
  EXPECT_EQ(call("price_approval_create", {{"approvedBy", nullptr}, {"note", nullptr}}).value["tag"], "Sqlite");
  build().sql("ALTER TABLE price_approvals_gone RENAME TO price_approvals");
  // With its row marked deleted the project cannot be read, so the command fails and no approval
  // may remain from it: the count below stays 1.
  build().sql("UPDATE project SET deleted_at = 'x'");
  EXPECT_EQ(call("price_approval_create", {{"approvedBy", nullptr}, {"note", nullptr}}).value,
            app_error("Sqlite", "sqlite error: Query returned no rows"));
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM price_approvals")[0][0], "1");
}

TEST_F(PriceApprovals, LinesTakenBeforeExactRoundingAreMarked) {
  build().sql("DELETE FROM meta WHERE key = 'exact_rounding_since'");
  clock().set("2025-01-01T00:00:00Z");
  approve({priced("p1", 10)});
  EXPECT_EQ(ok("price_approval_current_get")[1][0]["before_exact_rounding"], true);
  clock().set("2025-02-01T00:00:00Z");
  // The answer is false, yet the missing date is written. The line from January now lies before
  // that date of February and stays marked; the one taken in March does not.
  EXPECT_EQ(ok("rounding_notice_take"), false);  // no chosen alternative anywhere
  EXPECT_EQ(meta("exact_rounding_since"), "2025-02-01T00:00:00+00:00");
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM price_approval_lines WHERE created_at < "
                           "(SELECT value FROM meta WHERE key = 'exact_rounding_since')")[0][0],
            "1");
  clock().set("2025-03-01T00:00:00Z");
  approve({priced("p1", 10)});
  EXPECT_EQ(ok("price_approval_current_get")[1][0]["before_exact_rounding"], false);
}

TEST_F(PriceApprovals, RoundingNoticeIsShownAtMostOnce) {
  EXPECT_EQ(ok("rounding_notice_take"), false);  // a new file carries the key
  const auto since = meta("exact_rounding_since");
  EXPECT_EQ(ok("rounding_notice_take"), false);
  EXPECT_EQ(meta("exact_rounding_since"), since);

  auto b = build();
  const std::string scheme = b.scheme("Blue");
  const std::string product = b.product("Lamp", std::nullopt, scheme);
  const std::string alt = b.alternative(product, "Cheap", 10);
  // The notice needs a chosen alternative; with that in place, deleting the key makes the project
  // look like one from before exact rounding.
  b.sql("UPDATE scheme_products SET chosen_alt_id = ?1", alt);
  b.sql("DELETE FROM meta WHERE key = 'exact_rounding_since'");
  const auto stamp = meta("updated_at");
  // The first call writes the date, which is why the second answers false; the project's
  // updated_at is left alone.
  EXPECT_EQ(ok("rounding_notice_take"), true);
  EXPECT_EQ(ok("rounding_notice_take"), false);
  EXPECT_EQ(meta("updated_at"), stamp);

  b.sql("DELETE FROM meta WHERE key = 'exact_rounding_since'");
  b.sql("INSERT INTO meta (key, value) VALUES ('example_project', '1')");
  // An example project gets no notice even with a chosen alternative, but the date is written, so
  // the question is settled for later calls.
  EXPECT_EQ(ok("rounding_notice_take"), false);
  EXPECT_TRUE(meta("exact_rounding_since").has_value());
}

}  // namespace
}  // namespace mosk::testing
