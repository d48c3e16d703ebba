#pragma once
// Permit cases: the rows every other permit table hangs from. A case carries
// its name, type, country, list position, the six dates and the review track
// from which its next deadline is computed, and where that track came from.
//
// Reads take the project connection; the writes take the command's Write
// (one transaction, one timestamp) and leave the read-back to the caller.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::byggesak::cases {

struct ByggesakCase {
  std::string id;
  std::string name;
  std::optional<std::string> case_type;
  std::string country;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> neighbor_notice_sent_date;
  std::optional<std::string> application_submitted_date;
  std::optional<std::string> supplement_requested_date;
  std::optional<std::string> supplement_provided_date;
  std::optional<std::string> extended_processing_deadline_date;
  std::optional<std::string> permit_granted_date;
  std::optional<std::string> review_track;
  std::optional<std::string> review_track_source;
  bool operator==(const ByggesakCase&) const = default;
};
inline auto json_record(json::Tag<ByggesakCase>) {
  using R = ByggesakCase;
  return json::record<R>("ByggesakCase",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("case_type", &R::case_type),
      json::field("country", &R::country),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("neighbor_notice_sent_date", &R::neighbor_notice_sent_date),
      json::field("application_submitted_date", &R::application_submitted_date),
      json::field("supplement_requested_date", &R::supplement_requested_date),
      json::field("supplement_provided_date", &R::supplement_provided_date),
      json::field("extended_processing_deadline_date", &R::extended_processing_deadline_date),
      json::field("permit_granted_date", &R::permit_granted_date),
      json::field("review_track", &R::review_track),
      json::field("review_track_source", &R::review_track_source));
}

inline constexpr std::array<std::string_view, 8> kAllowedCaseTypes = {
    "ett_trinn_med_ansvar", "ramme_ig", "uten_ansvarsrett", "selvbygger",
    "melding_unntatt",      "standard", "staged",           "exempt"};
inline constexpr std::array<std::string_view, 3> kAllowedCountries = {"NO", "BR", "ZZ"};
inline constexpr std::array<std::string_view, 2> kAllowedReviewTrack = {"expedited", "full"};

// The live cases by position, then creation time.
std::vector<ByggesakCase> list_cases(db::Connection& conn);
// The live case `id`; db::NoRowsError when there is none.
ByggesakCase get_case(db::Connection& conn, std::string_view id);
// AppError Invalid "byggesak case not found: ID" unless `id` names a live case.
void require_live_case(db::Connection& conn, std::string_view id);

// AppError Invalid "unknown case_type: ..." for a type outside the set;
// none passes.
void check_case_type(const std::optional<std::string>& case_type);
// AppError Invalid "unknown country: ..." for a country outside the set.
void check_country(std::string_view country);

struct ReviewTrack {
  std::optional<std::string> track;
  std::optional<std::string> source;  // "derived", "manual" or none
  bool operator==(const ReviewTrack&) const = default;
};
// The track a case type gives: a track the user chose (or of unknown origin)
// is kept; a derived one, or none, follows the type.
ReviewTrack resolve_review_track_for_case_type(const std::optional<std::string>& case_type,
                                                const ReviewTrack& current);

// The seven inputs of the statutory clock, as sent.
struct DeadlineInputs {
  std::optional<std::string> neighbor_notice_sent_date;
  std::optional<std::string> application_submitted_date;
  std::optional<std::string> supplement_requested_date;
  std::optional<std::string> supplement_provided_date;
  std::optional<std::string> extended_processing_deadline_date;
  std::optional<std::string> permit_granted_date;
  std::optional<std::string> review_track;
};
// The checks of the inputs, first failure as AppError Invalid: each date is
// exactly YYYY-MM-DD naming a real day; a provided supplement needs a
// requested one, not earlier; the track is in its set.
void check_deadline_inputs(const DeadlineInputs& in);
// The new provenance of the track after the inputs: the user's explicit
// choice wins over a derived value.
std::optional<std::string> review_track_source_for_inputs(const std::optional<std::string>& given,
                                                          const ReviewTrack& stored);

// The writes. Each returns the id of the changed case; a missing or deleted
// case is AppError Invalid "byggesak case not found: ID". An unchanged name,
// type or country writes nothing. Arguments are already checked.
std::string create_case(dispatch::Write& w, const std::string& name, const std::optional<std::string>& case_type);
void rename_case(dispatch::Write& w, const std::string& id, const std::string& name);
void set_case_type(dispatch::Write& w, const std::string& id, const std::optional<std::string>& case_type);
void set_country(dispatch::Write& w, const std::string& id, const std::string& country);
void set_deadline_inputs(dispatch::Write& w, const std::string& id, const DeadlineInputs& in);
// Soft-deletes the case with everything under it (its children share the
// case's deleted_at); one change-log row for the case alone.
void delete_case(dispatch::Write& w, const std::string& id);

}  // namespace mosk::byggesak::cases

// Read and written once, in byggesak/cases/cases.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::byggesak::cases::ByggesakCase)
