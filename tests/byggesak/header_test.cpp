// The case header: the deadline rule, readiness counts and the rollup.
#include "byggesak/header.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "permit_test.h"

namespace mosk::testing {
namespace {

using DeadlineInputs = byggesak::cases::ByggesakCase;
using records::ByggesakDeadline;
using records::CaseReadiness;

// In the rule table the fixed day matters to the notice rows: 2023-06-02 lies 365 days before it
// and 2023-06-01 lies 366, because the span crosses 29 February 2024.
const Date kToday{2024, 6, 1};

// Expected value for rows decided by the application. Source and framing stay the same, so a row
// varies in date and certainty; pass nullopt where the rule gives a certainty but no date.
ByggesakDeadline review(std::optional<std::string> date, std::string certainty) {
  return {"application_review", "expectation", std::move(date), std::move(certainty)};
}

TEST(PermitDeadline, RuleTable) {
  // Starts from default inputs with the country filled in and lets the row edit them in place, so
  // each row lists just the fields that decide its result.
  auto no = [](auto edit) {
    DeadlineInputs in;
    in.country = "NO";
    edit(in);
    return in;
  };
  struct Case {
    const char* what;
    DeadlineInputs in;
    std::optional<ByggesakDeadline> expected;
  };
  // Without a track the review takes 84 days: 2024-03-01 gives 2024-05-24, as an estimate. Rows
  // that set several fields pin which rule wins, so keep the extra fields when editing them.
  const Case cases[] = {
      {"nothing set", no([](auto&) {}), std::nullopt},
      {"application, no track", no([](auto& in) { in.application_submitted_date = "2024-03-01"; }),
       review("2024-05-24", "estimated")},
      {"expedited by the user", no([](auto& in) {
         // The expedited track takes 21 days, 2024-03-01 to 2024-03-22. A track with source
         // "manual" makes the date firm.
         in.application_submitted_date = "2024-03-01";
         in.review_track = "expedited";
         in.review_track_source = "manual";
       }),
       review("2024-03-22", "firm")},
      {"expedited, derived", no([](auto& in) {
         // Same 21 days as above, but a derived track leaves the date an estimate.
         in.application_submitted_date = "2024-03-01";
         in.review_track = "expedited";
         in.review_track_source = "derived";
       }),
       review("2024-03-22", "estimated")},
      {"full, no provenance", no([](auto& in) {
         // A track without a source counts as firm. The full track has the same 84 days as no
         // track, so certainty is the one difference from the row without a track.
         in.application_submitted_date = "2024-03-01";
         in.review_track = "full";
       }),
       review("2024-05-24", "firm")},
      {"supplement answered", no([](auto& in) {
         // The time between request and answer is added to the deadline: ten days from 1 to 11
         // April move 2024-05-24 to 2024-06-03.
         in.application_submitted_date = "2024-03-01";
         in.supplement_requested_date = "2024-04-01";
         in.supplement_provided_date = "2024-04-11";
       }),
       review("2024-06-03", "estimated")},
      {"supplement answered before asked", no([](auto& in) {
         // An answer dated before the request adds nothing. Taking the difference as it stands
         // would pull the deadline ten days forward, to 2024-05-14.
         in.application_submitted_date = "2024-03-01";
         in.supplement_requested_date = "2024-04-11";
         in.supplement_provided_date = "2024-04-01";
       }),
       review("2024-05-24", "estimated")},
      {"provided without request", no([](auto& in) {
         // With no request there is no start to measure from, so the lone answer date is ignored.
         in.application_submitted_date = "2024-03-01";
         in.supplement_provided_date = "2024-04-11";
       }),
       review("2024-05-24", "estimated")},
      {"supplement pending", no([](auto& in) {
         // An open request stops the clock: the date disappears and the certainty becomes
         // "paused", even though the expedited track would otherwise give 2024-03-22.
         in.application_submitted_date = "2024-03-01";
         in.supplement_requested_date = "2024-04-01";
         in.review_track = "expedited";
       }),
       review(std::nullopt, "paused")},
      {"extension beats a pending supplement", no([](auto& in) {
         // The extension date replaces the computed one and comes back exactly as stored,
         // "2024-9-9" without padding, whereas computed dates are written with two-digit months
         // and days.
         in.application_submitted_date = "2024-03-01";
         in.supplement_requested_date = "2024-04-01";
         in.extended_processing_deadline_date = "2024-9-9";
       }),
       review("2024-9-9", "firm")},
      {"extension without application", no([](auto& in) { in.extended_processing_deadline_date = "2024-09-09"; }),
       std::nullopt},
      {"application that does not parse", no([](auto& in) { in.application_submitted_date = "soon"; }),
       review(std::nullopt, "estimated")},
      {"stored leniently", no([](auto& in) { in.application_submitted_date = "2024-3-1"; }),
       review("2024-05-24", "estimated")},
      {"permit on a leap day", no([](auto& in) {
         // A granted permit outranks the application date. Three years from 29 February 2024 falls
         // in a year without that day, so the result is 28 February 2027 and not 1 March.
         in.permit_granted_date = "2024-02-29";
         in.application_submitted_date = "2024-03-01";
       }),
       ByggesakDeadline{"permit_lapse", "obligation", "2027-02-28", "firm"}},
      {"two-step permit", no([](auto& in) {
         // This case type leaves the lapse date alone and lowers its certainty from firm to
         // estimated.
         in.permit_granted_date = "2024-02-29";
         in.case_type = "ramme_ig";
       }),
       ByggesakDeadline{"permit_lapse", "obligation", "2027-02-28", "estimated"}},
      {"permit that does not parse", no([](auto& in) { in.permit_granted_date = "granted"; }),
       ByggesakDeadline{"permit_lapse", "obligation", std::nullopt, "firm"}},
      {"exempt from application", no([](auto& in) {
         // The case type is decisive here: the same permit date that gives a lapse deadline above
         // gives none at all.
         in.case_type = "melding_unntatt";
         in.permit_granted_date = "2024-02-29";
       }),
       std::nullopt},
      {"notice 365 days old", no([](auto& in) { in.neighbor_notice_sent_date = "2023-06-02"; }),
       ByggesakDeadline{"nabovarsel", "floor", "2023-06-16", "firm"}},
      {"notice 366 days old", no([](auto& in) { in.neighbor_notice_sent_date = "2023-06-01"; }),
       ByggesakDeadline{"nabovarsel", "floor", std::nullopt, "stale"}},
      {"notice in the future", no([](auto& in) { in.neighbor_notice_sent_date = "2025-01-01"; }),
       ByggesakDeadline{"nabovarsel", "floor", "2025-01-15", "firm"}},
      {"notice that does not parse", no([](auto& in) { in.neighbor_notice_sent_date = "2024-02-30"; }), std::nullopt},
      {"result past year 9999", no([](auto& in) { in.application_submitted_date = "9999-12-01"; }),
       review(std::nullopt, "estimated")},
  };
  // The whole optional is compared, so "no deadline" and "a deadline without a date" are different
  // results. The label identifies the failing row.
  for (const auto& c : cases)
    EXPECT_EQ(byggesak::header::next_deadline_for_country(c.in, kToday), c.expected) << c.what;

  // The country must equal "NO" exactly: lower case or a trailing space is enough to get no
  // deadline. The inner rule does not look at the country, so the same inputs still give it a
  // result.
  for (const char* country : {"BR", "ZZ", "no", "NO "}) {
    DeadlineInputs in;
    in.country = country;
    in.application_submitted_date = "2024-03-01";
    EXPECT_EQ(byggesak::header::next_deadline_for_country(in, kToday), std::nullopt) << country;
    EXPECT_TRUE(byggesak::header::compute_next_deadline(in, kToday).has_value());
  }
}

TEST(PermitDeadline, AddCalendarDays) {
  using byggesak::header::add_calendar_days;
  EXPECT_EQ(add_calendar_days("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(add_calendar_days("2023-12-31", 1), "2024-01-01");
  // Adding zero days still parses and rewrites the date, which pads month and day.
  EXPECT_EQ(add_calendar_days("2024-3-1", 0), "2024-03-01");
  // A day the calendar lacks is refused instead of rolling over into March.
  EXPECT_EQ(add_calendar_days("2023-02-30", 1), std::nullopt);
  // The whole string must be a date; a valid beginning followed by other text is refused.
  EXPECT_EQ(add_calendar_days("2024-03-01x", 1), std::nullopt);
  // A huge signed year must end in nullopt, not in an overflowing day count.
  EXPECT_EQ(add_calendar_days("+999999999-01-01", 1), std::nullopt);
}

// Sets only what the rollup test varies here. The remaining counters keep their defaults, and the
// expected sums below depend on those being zero.
CaseReadiness with_deadline(std::string id, std::optional<ByggesakDeadline> d, int64_t total = 0) {
  CaseReadiness r;
  r.case_id = std::move(id);
  r.applicable_total = total;
  r.next_deadline = std::move(d);
  return r;
}

TEST(PermitRollup, EarliestDatedDeadlineAndCounts) {
  using byggesak::header::rollup;
  // No cases means no rollup at all, unlike a list of undated cases, which gives a rollup with an
  // empty deadline.
  EXPECT_EQ(rollup({}), std::nullopt);
  ByggesakDeadline late{"nabovarsel", "floor", "2024-10-01", "firm"};
  // The two share a date and differ in certainty, so comparing the result with one of them shows
  // which case won the tie.
  ByggesakDeadline tie_a = review("2024-05-24", "estimated"), tie_b = review("2024-05-24", "firm");
  // A date stored leniently still sorts as the date it names.
  ByggesakDeadline lenient = review("2024-3-1", "firm");
  // The latest date stands first, so taking the first deadline found would fail. Undated entries
  // feed the paused and stale counts, and "f" adds to the totals without having a deadline: 2 + 3
  // + 4 = 9.
  std::vector<CaseReadiness> headers = {
      with_deadline("a", late, 2),
      with_deadline("b", tie_a, 3),
      with_deadline("c", tie_b),
      with_deadline("d", review(std::nullopt, "paused")),
      with_deadline("e", ByggesakDeadline{"nabovarsel", "floor", std::nullopt, "stale"}),
      with_deadline("f", std::nullopt, 4),
  };
  headers[1].waiting_on_me = 2;
  headers[2].waiting_on_kommune = 5;
  headers[0].applicable_ready = 1;
  auto r = rollup(headers);
  ASSERT_TRUE(r);
  // On equal dates the case that comes first in the list is kept, here "b" before "c".
  EXPECT_EQ(r->next_deadline, tie_a);
  EXPECT_EQ(r->paused_count, 1);
  EXPECT_EQ(r->stale_count, 1);
  EXPECT_EQ(r->waiting_on_me_total, 2);
  EXPECT_EQ(r->waiting_on_kommune_total, 5);
  EXPECT_EQ(r->applicable_total_sum, 9);
  EXPECT_EQ(r->applicable_ready_sum, 1);

  headers.push_back(with_deadline("g", lenient));
  // As plain text "2024-3-1" sorts after "2024-05-24", because '3' is greater than '0'. It wins
  // only when dates are compared as dates, and it keeps its stored spelling.
  EXPECT_EQ(rollup(headers)->next_deadline, lenient);
  EXPECT_EQ(rollup({with_deadline("d", review(std::nullopt, "paused"))})->next_deadline, std::nullopt);
}

class PermitHeader : public PermitTest {};

TEST_F(PermitHeader, ListCountsApplicableSlotsAndUsesTheInjectedToday) {
  // One second before midnight UTC: the day is still 1 June, which makes the notice of B 366 days
  // old.
  clock().set("2024-06-01T23:59:59Z");
  const std::string a = new_case("A");
  const std::string b = new_case("B");
  const std::string c = new_case("C");
  ok("byggesak_case_set_deadline_inputs", {{"id", a}, {"applicationSubmittedDate", "2024-03-01"}});
  ok("byggesak_case_set_deadline_inputs", {{"id", b}, {"neighborNoticeSentDate", "2023-06-01"}});
  ok("byggesak_case_set_country", {{"id", c}, {"country", "BR"}});
  // The same application date as A, so the null deadline of C can come only from its country.
  ok("byggesak_case_set_deadline_inputs", {{"id", c}, {"applicationSubmittedDate", "2024-03-01"}});
  // Slots of A: draft+done, submitted, under_review not applicable, needs_revision conditional, one deleted.
  std::vector<std::string> s;
  for (int i = 0; i < 5; ++i) s.push_back(new_slot(a));
  ok("byggesak_slot_set_done", {{"id", s[0]}, {"done", true}});
  ok("byggesak_slot_set_status", {{"id", s[1]}, {"status", "submitted"}});
  ok("byggesak_slot_set_status", {{"id", s[2]}, {"status", "under_review"}});
  ok("byggesak_slot_set_applicability",
     {{"id", s[2]}, {"applicability", "not_applicable"}, {"applicabilityNote", nullptr}});
  ok("byggesak_slot_set_status", {{"id", s[3]}, {"status", "needs_revision"}});
  ok("byggesak_slot_set_applicability", {{"id", s[3]}, {"applicability", "conditional"}, {"applicabilityNote", "if"}});
  ok("byggesak_slot_set_status", {{"id", s[4]}, {"status", "approved"}});
  ok("byggesak_slot_set_done", {{"id", s[4]}, {"done", true}});
  // Had this deleted slot counted, the applicable total of A would be 5.
  ok("byggesak_slot_delete", {{"id", new_slot(a)}});
  // B: every slot not applicable.
  ok("byggesak_slot_set_applicability",
     {{"id", new_slot(b)}, {"applicability", "not_applicable"}, {"applicabilityNote", nullptr}});

  Json list = ok("byggesak_case_header_list");
  ASSERT_EQ(list.size(), 3u);
  // Comparing the dumped text also pins key order and the decimal in 50.0. The not-applicable slot
  // drops out and the conditional one stays, which leaves four; two of those are ready, so 2 / 4
  // gives 50 percent.
  EXPECT_EQ(list[0].dump(), R"({"case_id":")" + a +
                                R"(","applicable_total":4,"applicable_ready":2,)"
                                R"("ready_percent":50.0,"waiting_on_me":2,"waiting_on_kommune":1,)"
                                R"("next_deadline":{"source":"application_review","framing":"expectation",)"
                                R"("date":"2024-05-24","certainty":"estimated"}})");
  EXPECT_EQ(list[1]["applicable_total"], 0);
  // With no applicable slots the percentage is 0.0 instead of a division by zero.
  EXPECT_EQ(list[1]["ready_percent"], 0.0);
  EXPECT_EQ(list[1]["next_deadline"]["certainty"], "stale");
  EXPECT_TRUE(list[2]["next_deadline"].is_null());  // country BR

  // A day earlier the notice of B is still within the year.
  clock().set("2024-05-31T00:00:00Z");
  // From 2023-06-01 to 2024-05-31 is 365 days, so the notice is not yet stale and its date is
  // fourteen days after sending.
  EXPECT_EQ(ok("byggesak_case_header_list")[1]["next_deadline"]["date"], "2023-06-15");

  state::with_conn(states().app, [&](db::Connection& conn) {
    // The day is passed in and the clock is not consulted: the clock now stands at 31 May, yet B
    // counts as stale for 1 June.
    auto rollup = byggesak::header::project_rollup(conn, Date{2024, 6, 1});
    ASSERT_TRUE(rollup);
    EXPECT_EQ(rollup->stale_count, 1);
    EXPECT_EQ(rollup->applicable_total_sum, 4);
    EXPECT_EQ(rollup->next_deadline->date, "2024-05-24");
    EXPECT_EQ(byggesak::header::next_deadline_for_case(conn, a, Date{2024, 6, 1}), review("2024-05-24", "estimated"));
    EXPECT_EQ(byggesak::header::next_deadline_for_case(conn, c, Date{2024, 6, 1}), std::nullopt);
    // An unknown case id gives no deadline rather than an error.
    EXPECT_EQ(byggesak::header::next_deadline_for_case(conn, "missing", Date{2024, 6, 1}), std::nullopt);
  });
  ok("byggesak_case_delete", {{"id", a}});
  ok("byggesak_case_delete", {{"id", b}});
  ok("byggesak_case_delete", {{"id", c}});
  EXPECT_EQ(ok("byggesak_case_header_list"), Json::array());
  state::with_conn(states().app, [&](db::Connection& conn) {
    EXPECT_EQ(byggesak::header::project_rollup(conn, Date{2024, 6, 1}), std::nullopt);
  });
}

TEST_F(PermitHeader, ManualTrackIsFirmAndTiesGoToTheEarlierCase) {
  const std::string a = new_case("A", "ramme_ig");
  const std::string b = new_case("B");
  // Both deadlines land on the same day: 1 March plus 21 days for A and 8 March plus 14 days for B
  // are 22 March. The case type that makes a permit lapse an estimate does not do so for the
  // review.
  ok("byggesak_case_set_deadline_inputs",
     {{"id", a}, {"applicationSubmittedDate", "2024-03-01"}, {"reviewTrack", "expedited"}});
  ok("byggesak_case_set_deadline_inputs", {{"id", b}, {"neighborNoticeSentDate", "2024-03-08"}});
  Json list = ok("byggesak_case_header_list");
  EXPECT_EQ(list[0]["next_deadline"].dump(), R"({"source":"application_review","framing":"expectation",)"
                                             R"("date":"2024-03-22","certainty":"firm"})");
  EXPECT_EQ(list[1]["next_deadline"]["date"], "2024-03-22");
  state::with_conn(states().app, [&](db::Connection& conn) {
    EXPECT_EQ(byggesak::header::project_rollup(conn, Date{2024, 3, 10})->next_deadline->source, "application_review");
  });
}

}  // namespace
}  // namespace mosk::testing
