/*
 * Reads and writes the rows of byggesak_cases, where a row is live while deleted_at is null.
 * Writes look the case up first, so a missing one becomes an Invalid error, then change the row
 * and log it through the Write. The review track and its source are written together:
 * set_case_type gets them from resolve_review_track_for_case_type, set_deadline_inputs gets the
 * source from review_track_source_for_inputs. The check functions are not called by the writes, so
 * a caller must run them beforehand.
 */
#include "byggesak/cases/cases.h"

#include "byggesak/cases/cascade_delete.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"
#include "util/time.h"

namespace mosk::byggesak::cases {

namespace {

// The text ends inside the WHERE clause, so a user of the macro can append either a further AND
// condition or an ORDER BY.
#define CASE_COLUMNS                                                                                   \
  "SELECT id, name, case_type, country, position, created_at, updated_at, neighbor_notice_sent_date, " \
  "application_submitted_date, supplement_requested_date, supplement_provided_date, "                  \
  "extended_processing_deadline_date, permit_granted_date, review_track, review_track_source "         \
  "FROM byggesak_cases WHERE deleted_at IS NULL"

// Columns are matched by position: index n of the SELECT list fills the n-th member of
// ByggesakCase. A new column has to be put at the same place in the macro, here and in the struct.
ByggesakCase case_from_row(const db::Statement& st) {
  return ByggesakCase{st.get_text(0),      st.get_text(1),      st.get_opt_text(2),  st.get_text(3),
                      st.get_double(4),    st.get_text(5),      st.get_text(6),      st.get_opt_text(7),
                      st.get_opt_text(8),  st.get_opt_text(9),  st.get_opt_text(10), st.get_opt_text(11),
                      st.get_opt_text(12), st.get_opt_text(13), st.get_opt_text(14)};
}

// Being noreturn, it lets callers dereference their optional straight after the check.
[[noreturn]] void case_not_found(std::string_view id) {
  throw AppError::invalid("byggesak case not found: " + std::string(id));
}

// One column of the live case; "byggesak case not found" when there is none
// or the lookup fails (a value that is not text included).
std::optional<std::string> live_column(db::Connection& conn, std::string_view column, std::string_view id) {
  // A column name cannot be bound as a parameter, so it is joined into the SQL; the names passed
  // in are the literals "name" and "country".
  auto value = rules::find_row(
      conn, "SELECT " + std::string(column) + " FROM byggesak_cases WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) { return st.get_opt_text(0); }, id);
  // The outer optional tells whether a row was found, the inner one whether its column is null. A
  // null column is thus returned as none and not reported as a missing case.
  if (!value) case_not_found(id);
  return *value;
}

ReviewTrack stored_track(db::Connection& conn, std::string_view id) {
  auto track = rules::find_row(
      conn, "SELECT review_track, review_track_source FROM byggesak_cases WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) { return ReviewTrack{st.get_opt_text(0), st.get_opt_text(1)}; }, id);
  if (!track) case_not_found(id);
  return *track;
}

// Four of the eight allowed types give the full track; no type, or one of the other four, gives
// none.
bool derives_full_track(const std::optional<std::string>& case_type) {
  return case_type && (*case_type == "ett_trinn_med_ansvar" || *case_type == "ramme_ig" ||
                       *case_type == "uten_ansvarsrett" || *case_type == "selvbygger");
}

// Writes one changed column of a case with its change row; an unchanged
// value writes nothing at all.
void update_column(dispatch::Write& w, const std::string& id, std::string_view column,
                   const std::optional<std::string>& value) {
  // The old value serves twice: to detect an unchanged value and as the "before" text of the
  // change row.
  auto old = live_column(w.conn, column, id);
  if (old == value) return;
  // The id alone is enough here, since live_column has just found the case live in the same
  // transaction.
  w.conn.execute("UPDATE byggesak_cases SET " + std::string(column) + " = ?1, updated_at = ?2 WHERE id = ?3", value,
                 w.now(), id);
  w.log("byggesak_cases", id, "update", std::string(column), dispatch::json_text_or_null(old),
        dispatch::json_text_or_null(value));
}

}  // namespace

std::vector<ByggesakCase> list_cases(db::Connection& conn) {
  return db::query_rows(conn, CASE_COLUMNS " ORDER BY position ASC, created_at ASC", case_from_row);
}

ByggesakCase get_case(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, CASE_COLUMNS " AND id = ?1", case_from_row, id);
}

void require_live_case(db::Connection& conn, std::string_view id) {
  // A failing lookup counts as no case.
  if (!rules::row_exists(conn, "SELECT 1 FROM byggesak_cases WHERE id = ?1 AND deleted_at IS NULL", id))
    case_not_found(id);
}

void check_case_type(const std::optional<std::string>& case_type) {
  if (case_type && !rules::in_set(kAllowedCaseTypes, *case_type))
    throw AppError::invalid("unknown case_type: " + *case_type + " (allowed: " + rules::joined(kAllowedCaseTypes) +
                            ")");
}

void check_country(std::string_view country) {
  if (!rules::in_set(kAllowedCountries, country))
    throw AppError::invalid("unknown country: " + std::string(country) +
                            " (allowed: " + rules::joined(kAllowedCountries) + ")");
}

// Worked cases: expedited/manual stays whatever the type; full/derived becomes empty when the type
// changes to "standard"; an empty track without a source becomes full/derived for "ramme_ig".
ReviewTrack resolve_review_track_for_case_type(const std::optional<std::string>& case_type,
                                               const ReviewTrack& current) {
  // A track without a source is kept too, because an empty optional never equals "derived".
  if (current.track && current.source != "derived") return current;
  // An empty track marked "manual" is a choice in itself, so the case type must not fill it.
  if (!current.track && current.source == "manual") return {std::nullopt, std::string("manual")};
  if (derives_full_track(case_type)) return {std::string("full"), std::string("derived")};
  return {};
}

void check_deadline_inputs(const DeadlineInputs& in) {
  // The array order decides which bad date is reported when several are wrong.
  const std::pair<std::string_view, const std::optional<std::string>*> dates[] = {
      {"neighbor_notice_sent_date", &in.neighbor_notice_sent_date},
      {"application_submitted_date", &in.application_submitted_date},
      {"extended_processing_deadline_date", &in.extended_processing_deadline_date},
      {"permit_granted_date", &in.permit_granted_date},
      {"supplement_requested_date", &in.supplement_requested_date},
      {"supplement_provided_date", &in.supplement_provided_date},
  };
  for (const auto& [column, value] : dates)
    if (*value && !parse_date_strict(**value))
      throw AppError::invalid(std::string(column) + " must be YYYY-MM-DD: " + **value);
  if (in.supplement_provided_date) {
    if (!in.supplement_requested_date)
      throw AppError::invalid("supplement_provided_date requires supplement_requested_date to be set");
    // Both texts passed the loop above, so parsing them again gives a value. The same day is
    // accepted; only an earlier one is refused.
    if (*parse_date_strict(*in.supplement_provided_date) < *parse_date_strict(*in.supplement_requested_date))
      throw AppError::invalid("supplement_provided_date cannot be earlier than supplement_requested_date");
  }
  if (in.review_track && !rules::in_set(kAllowedReviewTrack, *in.review_track))
    throw AppError::invalid("review_track must be one of: " + rules::joined(kAllowedReviewTrack));
}

// With full/derived stored, sending full keeps "derived", sending expedited gives "manual", and
// sending none gives no source. After that last case a later change of type can derive a track
// again.
std::optional<std::string> review_track_source_for_inputs(const std::optional<std::string>& given,
                                                          const ReviewTrack& stored) {
  if (given == stored.track) return stored.source;  // the same track, or none before and after
  if (given) return std::string("manual");
  return std::nullopt;  // the user cleared a stored track
}

std::string create_case(dispatch::Write& w, const std::string& name, const std::optional<std::string>& case_type) {
  // With no current track the result is either full/derived or empty, so a new case never starts
  // with a manual track.
  ReviewTrack track = resolve_review_track_for_case_type(case_type, {});
  std::string id = new_uuid();
  double position = rules::next_position_or_first(w.conn, "byggesak_cases", "");
  // Both timestamps come from ?7 and so start equal. The country is not listed, which leaves it to
  // the column's default.
  w.conn.execute(
      "INSERT INTO byggesak_cases (id, name, case_type, review_track, review_track_source, position, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      id, name, case_type, track.track, track.source, position, w.now());
  w.log("byggesak_cases", id, "insert");
  return id;
}

void rename_case(dispatch::Write& w, const std::string& id, const std::string& name) {
  update_column(w, id, "name", name);
}

void set_country(dispatch::Write& w, const std::string& id, const std::string& country) {
  update_column(w, id, "country", country);
}

void set_case_type(dispatch::Write& w, const std::string& id, const std::optional<std::string>& case_type) {
  // Type, track and source come from one query, so the next track is worked out from the same row
  // the old type was read from.
  auto stored = rules::find_row(
      w.conn,
      "SELECT case_type, review_track, review_track_source FROM byggesak_cases WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return std::pair{st.get_opt_text(0), ReviewTrack{st.get_opt_text(1), st.get_opt_text(2)}};
      },
      id);
  if (!stored) case_not_found(id);
  const auto& [old, current] = *stored;
  // Returning here leaves the track alone too: sending the same type again does not derive a track
  // that was cleared.
  if (old == case_type) return;
  ReviewTrack next = resolve_review_track_for_case_type(case_type, current);
  w.conn.execute(
      "UPDATE byggesak_cases SET case_type = ?1, review_track = ?2, review_track_source = ?3, updated_at = ?4 "
      "WHERE id = ?5",
      case_type, next.track, next.source, w.now(), id);
  // The change row names only case_type, even when the track and its source changed along with it.
  w.log("byggesak_cases", id, "update", "case_type", dispatch::json_text_or_null(old),
        dispatch::json_text_or_null(case_type));
}

void set_deadline_inputs(dispatch::Write& w, const std::string& id, const DeadlineInputs& in) {
  // The stored track has to be read before the update, since the source depends on how the new
  // track differs from the old one.
  auto source = review_track_source_for_inputs(in.review_track, stored_track(w.conn, id));
  // All seven inputs are overwritten, and one that is none sets its column to null, so a caller
  // has to pass the complete set.
  int64_t changed = w.conn.execute(
      "UPDATE byggesak_cases SET neighbor_notice_sent_date = ?1, application_submitted_date = ?2, "
      "supplement_requested_date = ?3, supplement_provided_date = ?4, extended_processing_deadline_date = ?5, "
      "permit_granted_date = ?6, review_track = ?7, review_track_source = ?8, updated_at = ?9 "
      "WHERE id = ?10 AND deleted_at IS NULL",
      in.neighbor_notice_sent_date, in.application_submitted_date, in.supplement_requested_date,
      in.supplement_provided_date, in.extended_processing_deadline_date, in.permit_granted_date, in.review_track,
      source, w.now(), id);
  if (changed == 0) case_not_found(id);
  // One change row stands for the whole set, without old or new values.
  w.log("byggesak_cases", id, "update", "deadline_inputs");
}

void delete_case(dispatch::Write& w, const std::string& id) {
  require_live_case(w.conn, id);
  // The children get the same w.now() as the case row below, and the case must still be live when
  // require_live_case runs above.
  cascade_delete::soft_delete_case_children(w.conn, id, w.now());
  w.conn.execute("UPDATE byggesak_cases SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("byggesak_cases", id, "delete");
}

}  // namespace mosk::byggesak::cases

MOSK_JSON_RECORD_INSTANCE(mosk::byggesak::cases::ByggesakCase)
