/*
 * Works out readiness counts and the next deadline of permit cases. A case row becomes a partly
 * filled ByggesakCase, which passes the country test and then the deadline rule, where the latest
 * stage reached decides: grant, then application, then neighbour notice. The listing does this for
 * every live case from one query, and the rollup sums that list. Dates travel as text and are
 * parsed where they are computed with or compared.
 */
#include "byggesak/header.h"

#include <algorithm>

namespace mosk::byggesak::header {

namespace {

constexpr int64_t kNoticeFloorDays = 14;
constexpr int64_t kNoticeStaleAfterDays = 365;
constexpr int64_t kFullReviewDays = 84;
constexpr int64_t kExpeditedReviewDays = 21;
constexpr int32_t kPermitLapseYears = 3;

// The dates the header writes back: four-digit years.
std::optional<std::string> written(Date d) {
  if (d.year < 0 || d.year > 9999) return std::nullopt;
  return format_date(d);
}

ByggesakDeadline deadline(std::string_view source, std::string_view framing, std::optional<std::string> date,
                          std::string_view certainty) {
  return {std::string(source), std::string(framing), std::move(date), std::string(certainty)};
}

// The same day `years` later; 29 February falls back to the 28th.
std::optional<std::string> add_years(std::string_view date, int32_t years) {
  auto d = parse_ymd(date);
  // Tested before the addition, so the sum stays within four digits: with 3 years, 9996 still
  // passes and 9997 gives none.
  if (!d || d->year > 9999 - years) return std::nullopt;
  Date out{d->year + years, d->month, d->day};
  // 2024-02-29 plus 3 years is first 29 February 2027; that month has 28 days, so the result is
  // 2027-02-28.
  if (out.day > days_in_month(out.year, out.month)) out.day = days_in_month(out.year, out.month);
  return written(out);
}

// Whole days from the request to the answer; 0 unless both parse and the
// answer comes later.
int64_t pause_days(const std::optional<std::string>& requested, const std::optional<std::string>& provided) {
  if (!requested || !provided) return 0;
  auto from = parse_ymd(*requested), to = parse_ymd(*provided);
  if (!from || !to) return 0;
  // Without the lower bound, an answer dated before its request would shorten the review period.
  return std::max<int64_t>(0, days_from_date(*to) - days_from_date(*from));
}

// Earlier by date when both parse (stored texts may be written leniently),
// else by bytes.
bool earlier(const std::string& a, const std::string& b) {
  // Bytes alone would put "2024-10-1" before "2024-3-1", since "1" sorts before "3".
  auto da = parse_ymd(a), db = parse_ymd(b);
  if (da && db) return *da < *db;
  return a < b;
}

// A case's id and its deadline inputs.
#define INPUT_COLUMNS                                                                                \
  "c.id, c.case_type, c.country, c.neighbor_notice_sent_date, c.application_submitted_date, "        \
  "c.supplement_requested_date, c.supplement_provided_date, c.review_track, c.review_track_source, " \
  "c.extended_processing_deadline_date, c.permit_granted_date"

// Reads the columns of INPUT_COLUMNS by position, so the two must change together. The other
// fields keep their defaults; the result serves the deadline rule, not as a full case.
ByggesakCase inputs_from_row(const db::Statement& st) {
  ByggesakCase c;
  c.id = st.get_text(0);
  c.case_type = st.get_opt_text(1);
  c.country = st.get_text(2);
  c.neighbor_notice_sent_date = st.get_opt_text(3);
  c.application_submitted_date = st.get_opt_text(4);
  c.supplement_requested_date = st.get_opt_text(5);
  c.supplement_provided_date = st.get_opt_text(6);
  c.review_track = st.get_opt_text(7);
  c.review_track_source = st.get_opt_text(8);
  c.extended_processing_deadline_date = st.get_opt_text(9);
  c.permit_granted_date = st.get_opt_text(10);
  return c;
}

}  // namespace

std::optional<std::string> add_calendar_days(std::string_view date, int64_t days) {
  auto d = parse_ymd(date);
  if (!d) return std::nullopt;
  // Going through a day number carries over month and year ends: 2024-01-20 plus 14 days is
  // 2024-02-03.
  return written(date_from_days(days_from_date(*d) + days));
}

std::optional<ByggesakDeadline> compute_next_deadline(const ByggesakCase& in, Date today) {
  // Stands before the date tests, so this type has no deadline whatever dates are stored.
  if (in.case_type == "melding_unntatt") return std::nullopt;
  // Tested before the application, whose date is still stored after a grant and would otherwise
  // keep the review deadline showing. Granted 2024-05-10 gives 2027-05-10.
  if (in.permit_granted_date) {
    // Whether a two-step permit lapses from the frame or the start permit is
    // unsettled, so its date is only an estimate.
    return deadline("permit_lapse", "obligation", add_years(*in.permit_granted_date, kPermitLapseYears),
                    in.case_type == "ramme_ig" ? "estimated" : "firm");
  }
  if (in.application_submitted_date) {
    // The extended date outranks an open supplement request and is passed on as stored, neither
    // parsed nor rewritten. This is one reason why earlier must cope with lenient texts.
    if (in.extended_processing_deadline_date)
      return deadline("application_review", "expectation", *in.extended_processing_deadline_date, "firm");
    // The end depends on an answer that has not come, so there is a deadline without a date;
    // rollup counts it by its certainty.
    if (in.supplement_requested_date && !in.supplement_provided_date)
      return deadline("application_review", "expectation", std::nullopt, "paused");
    // Any track but "expedited", including none, gets the full 84 days.
    int64_t period = in.review_track == "expedited" ? kExpeditedReviewDays : kFullReviewDays;
    // Submitted 2024-01-10, supplement requested 2024-02-01 and provided 2024-02-15, full track:
    // 84 + 14 = 98 days, so 2024-04-17.
    int64_t days = period + pause_days(in.supplement_requested_date, in.supplement_provided_date);
    // A track with no stored source counts as chosen too, since an empty optional differs from
    // "derived".
    bool chosen = in.review_track && in.review_track_source != "derived";
    return deadline("application_review", "expectation", add_calendar_days(*in.application_submitted_date, days),
                    chosen ? "firm" : "estimated");
  }
  if (in.neighbor_notice_sent_date) {
    auto sent = parse_ymd(*in.neighbor_notice_sent_date);
    // Without a readable date the notice's age is unknown, so there is no deadline at all; an
    // unreadable application date still gives one, only without its date.
    if (!sent) return std::nullopt;
    // The limit is inclusive: 365 days after sending the date still shows, at 366 the notice is
    // stale. A notice dated after today has a negative age and counts as fresh.
    if (days_from_date(today) - days_from_date(*sent) <= kNoticeStaleAfterDays)
      return deadline("nabovarsel", "floor", add_calendar_days(*in.neighbor_notice_sent_date, kNoticeFloorDays),
                      "firm");
    return deadline("nabovarsel", "floor", std::nullopt, "stale");
  }
  return std::nullopt;
}

std::optional<ByggesakDeadline> next_deadline_for_country(const ByggesakCase& in, Date today) {
  if (in.country != "NO") return std::nullopt;
  return compute_next_deadline(in, today);
}

std::optional<ByggesakDeadline> next_deadline_for_case(db::Connection& conn, std::string_view case_id, Date today) {
  auto st = conn.prepare("SELECT " INPUT_COLUMNS " FROM byggesak_cases c WHERE c.id = ?1 AND c.deleted_at IS NULL");
  st.bind(1, case_id);
  if (!st.step()) return std::nullopt;
  return next_deadline_for_country(inputs_from_row(st), today);
}

std::vector<CaseReadiness> list_case_headers(db::Connection& conn, Date today) {
  // The slot's deleted_at test belongs in the join: in the WHERE clause it would drop a case whose
  // slots are all deleted. Each comparison yields 0 or 1, so SUM counts matches; a case without
  // slots sums to NULL, which COALESCE turns into 0.
  auto st = conn.prepare(
      "SELECT " INPUT_COLUMNS
      ", COALESCE(SUM(s.applicability != 'not_applicable'), 0), "
      "COALESCE(SUM(s.applicability != 'not_applicable' AND s.done = 1), 0), "
      "COALESCE(SUM(s.applicability != 'not_applicable' AND s.status IN ('draft', 'needs_revision')), 0), "
      "COALESCE(SUM(s.applicability != 'not_applicable' AND s.status IN ('submitted', 'under_review')), 0) "
      "FROM byggesak_cases c LEFT JOIN byggesak_slots s ON s.case_id = c.id AND s.deleted_at IS NULL "
      "WHERE c.deleted_at IS NULL GROUP BY c.id ORDER BY c.position ASC, c.created_at ASC");
  std::vector<CaseReadiness> out;
  while (st.step()) {
    ByggesakCase inputs = inputs_from_row(st);
    CaseReadiness r;
    r.case_id = inputs.id;
    // The counts follow the input columns 0 to 10; a column added to INPUT_COLUMNS shifts these
    // indexes.
    r.applicable_total = st.get_int(11);
    r.applicable_ready = st.get_int(12);
    r.ready_percent = records::ready_percent(r.applicable_ready, r.applicable_total);
    r.waiting_on_me = st.get_int(13);
    r.waiting_on_kommune = st.get_int(14);
    r.next_deadline = next_deadline_for_country(inputs, today);
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<ByggesakRollup> rollup(const std::vector<CaseReadiness>& headers) {
  // None means no live case, unlike a rollup of zeros, where cases exist but nothing is counted.
  if (headers.empty()) return std::nullopt;
  ByggesakRollup r;
  for (const auto& h : headers) {
    r.waiting_on_me_total += h.waiting_on_me;
    r.waiting_on_kommune_total += h.waiting_on_kommune;
    r.applicable_total_sum += h.applicable_total;
    r.applicable_ready_sum += h.applicable_ready;
    // The counts are already added, so a case without a deadline still takes part in the sums.
    if (!h.next_deadline) continue;
    const auto& d = *h.next_deadline;
    if (d.certainty == "paused") ++r.paused_count;
    if (d.certainty == "stale") ++r.stale_count;
    // Only a deadline with a date is kept here, so the kept one has a date to compare with. Paused
    // and stale ones carry none and are only counted.
    if (d.date && (!r.next_deadline || earlier(*d.date, *r.next_deadline->date))) r.next_deadline = d;
  }
  return r;
}

std::optional<ByggesakRollup> project_rollup(db::Connection& conn, Date today) {
  return rollup(list_case_headers(conn, today));
}

}  // namespace mosk::byggesak::header
