/*
 * Describes the shape of command replies and turns them into JSON text. Each record is a plain
 * struct with a defaulted comparison, paired with a json_record overload that ties JSON keys to
 * members. A command fills a record and hands it to to_ipc_json, which leaves the walk over the
 * fields to the json library. Records nest by value, and a nested record stands above the one that
 * holds it, because json_record has a deduced return type and must be defined before it is used.
 * Key style differs between records, some snake_case and some camelCase, so the key strings, not
 * the member names, are the contract with the reader.
 */
#pragma once
// Reply records made for one command (or a small group of commands), written
// as the reply body by to_ipc_json: compact, every key always present, none
// as null. A reply that may be absent is a std::optional and is written as
// the literal null. Records of other areas that a reply nests but that are
// not built here (the project row and meta, project facts, budget target,
// library records) are carried as values
// already written by their own writers. The reply of fonts_manifest_get is
// the FontManifest record itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"
#include "records/account.h"
#include "records/alternatives.h"
#include "records/date_text.h"
#include "records/permits.h"
#include "records/products.h"
#include "records/schedule.h"

namespace mosk::records {

namespace json = mosk::json;

// The reply body of a command.
template <class T>
std::string to_ipc_json(const T& reply) {
  // One template serves a record, a list or an optional, since the type of the argument picks the
  // writer. For example, a FeedbackSubmitOutcome with ok true and the rest left at its defaults
  // becomes {"ok":true,"queued":false,"id":null,"reason":null}.
  return json::to_text(reply);
}

// The three texts are independent and required: an unset one is an empty string in the reply, not
// null, because none of them is optional.
struct LibraryImage {
  std::string hash;
  std::string mime;
  std::string data_url;
  // The defaulted comparison takes in a new member by itself. The JSON does not: a member without
  // its own json::field line below is compared but never written.
  bool operator==(const LibraryImage&) const = default;
};
// Found by argument-dependent lookup: Tag carries the record type, so the compiler searches the
// record's own namespace. The overload therefore has to stay in mosk::records beside its struct.
// The parameter has no name because only its type matters.
inline auto json_record(json::Tag<LibraryImage>) {
  using R = LibraryImage;
  // The keys are spelled out as strings, so renaming a member leaves the reply unchanged, while
  // editing a string changes what the reader of the reply sees.
  return json::record<R>("LibraryImage", json::field("hash", &R::hash), json::field("mime", &R::mime),
                         json::field("data_url", &R::data_url));
}

// The flag and the profile are stored separately, and neither is worked out from the other. A
// reply can say signed_in true with a null profile, so code that fills this sets both.
struct AuthStatus {
  bool signed_in = false;
  std::optional<UserProfile> profile;
  bool operator==(const AuthStatus&) const = default;
};
inline auto json_record(json::Tag<AuthStatus>) {
  return json::record<AuthStatus>("AuthStatus", json::field("signed_in", &AuthStatus::signed_in),
                                  json::field("profile", &AuthStatus::profile));
}

// An absent name and an empty one stay distinct: none is written as null, an empty text as "". The
// skipped flag is a separate answer and does not follow from the name being absent.
struct DisplayNameState {
  std::optional<std::string> name;
  bool skipped = false;
  bool operator==(const DisplayNameState&) const = default;
};
inline auto json_record(json::Tag<DisplayNameState>) {
  return json::record<DisplayNameState>("DisplayNameState", json::field("name", &DisplayNameState::name),
                                        json::field("skipped", &DisplayNameState::skipped));
}

struct FreshStartStatus {
  bool backup_exists = false;
  bool active = false;
  // A whole number, unlike the created_at of ByggesakSlotAttachment and PresentationCell, which is
  // text. None is written as null, so 0 remains an ordinary value and does not mean absent.
  std::optional<int64_t> created_at;
  bool operator==(const FreshStartStatus&) const = default;
};
inline auto json_record(json::Tag<FreshStartStatus>) {
  using R = FreshStartStatus;
  return json::record<R>("FreshStartStatus", json::field("backup_exists", &R::backup_exists),
                         json::field("active", &R::active), json::field("created_at", &R::created_at));
}

struct FontDirs {
  std::string bundled_fonts_dir;
  std::string downloaded_fonts_dir;
  bool operator==(const FontDirs&) const = default;
};
inline auto json_record(json::Tag<FontDirs>) {
  // The keys are camelCase while the members are snake_case; bundled_fonts_dir goes out as
  // bundledFontsDir. Nothing converts between the two styles, so a new field needs its key typed
  // in the style of its record.
  return json::record<FontDirs>("FontDirs", json::field("bundledFontsDir", &FontDirs::bundled_fonts_dir),
                                json::field("downloadedFontsDir", &FontDirs::downloaded_fonts_dir));
}

// The two flags are independent and both start false, so a record left untouched reports neither
// ok nor queued. The optional id and reason keep their keys in every case, as null when there is
// nothing to give.
struct FeedbackSubmitOutcome {
  bool ok = false;
  bool queued = false;
  std::optional<std::string> id;
  std::optional<std::string> reason;
  bool operator==(const FeedbackSubmitOutcome&) const = default;
};
inline auto json_record(json::Tag<FeedbackSubmitOutcome>) {
  using R = FeedbackSubmitOutcome;
  return json::record<R>("FeedbackSubmitOutcome", json::field("ok", &R::ok), json::field("queued", &R::queued),
                         json::field("id", &R::id), json::field("reason", &R::reason));
}

struct OpenedProject {
  std::string path;
  // Held as ready JSON, so this header needs no definition of the row type. The cost is that the
  // compiler cannot check its shape; whoever fills it must put in the output of the matching
  // writer.
  Json project;  // the Project row record
  Json meta;     // the ProjectMeta record
  bool read_only = false;
  // Separate from read_only: the reason may be none while the flag is true, and setting a reason
  // does not set the flag.
  std::optional<std::string> read_only_reason;
  // This and the next member start at 0, which is written as a plain number like any other. A
  // caller that forgets to set them sends 0, not null.
  int32_t file_schema_version = 0;
  int32_t app_supported_max = 0;
  std::vector<std::string> hidden_tools;
  bool operator==(const OpenedProject&) const = default;
};
inline auto json_record(json::Tag<OpenedProject>) {
  using R = OpenedProject;
  using json::field;
  // Only the keys made of several words show the camelCase of this record, such as readOnly and
  // hiddenTools. Other project records here, such as ProjectHomeSnapshot, use snake_case, so keys
  // cannot be copied across unchanged.
  return json::record<R>("OpenedProject", field("path", &R::path), field("project", &R::project),
                         field("meta", &R::meta), field("readOnly", &R::read_only),
                         field("readOnlyReason", &R::read_only_reason),
                         field("fileSchemaVersion", &R::file_schema_version),
                         field("appSupportedMax", &R::app_supported_max), field("hiddenTools", &R::hidden_tools));
}

// Six of the keys also occur in RecentEntry of records/recent_entry.h, but there all six are
// optional. Here open_task_count, project_facts and due_or_urgent_tasks are plain values, so an
// absent count or list has no form of its own: it is 0 or [].
struct ProjectHomeSnapshot {
  std::string generated_at;
  int64_t open_task_count = 0;
  std::optional<ByggesakRollup> byggesak_rollup;
  // Leave the optional empty to say there is no summary. An optional holding a JSON null would
  // look the same in the reply, yet would compare unequal to an empty one.
  std::optional<Json> specified_value;  // SpecifiedValueSummary
  // The type itself does not keep this from being null, as a bare Json can hold any JSON value.
  // The code that fills the snapshot has to assign it on every path.
  Json project_facts;                   // RecentProjectFacts, never null
  std::vector<DueOrUrgentTask> due_or_urgent_tasks;
  int64_t task_done_count = 0;
  int64_t task_total_count = 0;
  StatusCounts status_counts;
  std::optional<Json> project_budget;  // BudgetTarget
  bool operator==(const ProjectHomeSnapshot&) const = default;
};
inline auto json_record(json::Tag<ProjectHomeSnapshot>) {
  using R = ProjectHomeSnapshot;
  using json::field;
  return json::record<R>("ProjectHomeSnapshot", field("generated_at", &R::generated_at),
                         field("open_task_count", &R::open_task_count), field("byggesak_rollup", &R::byggesak_rollup),
                         field("specified_value", &R::specified_value), field("project_facts", &R::project_facts),
                         field("due_or_urgent_tasks", &R::due_or_urgent_tasks),
                         field("task_done_count", &R::task_done_count),
                         field("task_total_count", &R::task_total_count), field("status_counts", &R::status_counts),
                         field("project_budget", &R::project_budget));
}

// Each font is chosen or absent on its own, so a reply may give a heading font and null for the
// text font.
struct ProjectFonts {
  std::optional<std::string> heading;
  std::optional<std::string> text;
  bool operator==(const ProjectFonts&) const = default;
};
inline auto json_record(json::Tag<ProjectFonts>) {
  return json::record<ProjectFonts>("ProjectFonts", json::field("heading", &ProjectFonts::heading),
                                    json::field("text", &ProjectFonts::text));
}

struct ProjectPricing {
  double vat_rate_pct = 0;
  double markup_pct = 0;
  // Starts as an empty text, which is neither of the two modes, so a default-made record is not
  // complete until this is set.
  std::string markup_mode;  // "markup" or "margin"
  double contingency_pct = 0;
  // The numbers are compared exactly as doubles, with no tolerance. A NaN in one of them makes the
  // record unequal even to its own copy.
  bool operator==(const ProjectPricing&) const = default;
};
inline auto json_record(json::Tag<ProjectPricing>) {
  using R = ProjectPricing;
  return json::record<R>("ProjectPricing", json::field("vat_rate_pct", &R::vat_rate_pct),
                         json::field("markup_pct", &R::markup_pct), json::field("markup_mode", &R::markup_mode),
                         json::field("contingency_pct", &R::contingency_pct));
}

struct AreaChangeCount {
  std::string area;
  int64_t count = 0;
  bool operator==(const AreaChangeCount&) const = default;
};
inline auto json_record(json::Tag<AreaChangeCount>) {
  return json::record<AreaChangeCount>("AreaChangeCount", json::field("area", &AreaChangeCount::area),
                                       json::field("count", &AreaChangeCount::count));
}

struct ChangesSince {
  std::string since;
  std::vector<AreaChangeCount> watched;
  // Names only, where watched pairs each area with a number. An area in this list thus has no
  // count to show, which differs from a watched area with a count of 0.
  std::vector<std::string> unwatched;
  int64_t unclassified_count = 0;
  // Written as stored; it is not added up from watched here. Code that changes the list must set
  // this number itself.
  int64_t total_watched = 0;
  bool operator==(const ChangesSince&) const = default;
};
inline auto json_record(json::Tag<ChangesSince>) {
  using R = ChangesSince;
  return json::record<R>("ChangesSince", json::field("since", &R::since), json::field("watched", &R::watched),
                         json::field("unwatched", &R::unwatched),
                         json::field("unclassified_count", &R::unclassified_count),
                         json::field("total_watched", &R::total_watched));
}

// Two separate lists, both always written; when there is nothing to report they appear as []
// rather than null.
struct ExampleRefreshReport {
  std::vector<std::string> refreshed;
  std::vector<std::string> newer_available;
  bool operator==(const ExampleRefreshReport&) const = default;
};
inline auto json_record(json::Tag<ExampleRefreshReport>) {
  return json::record<ExampleRefreshReport>("ExampleRefreshReport",
                                            json::field("refreshed", &ExampleRefreshReport::refreshed),
                                            json::field("newer_available", &ExampleRefreshReport::newer_available));
}

// One flat shape serves whatever kind says. The five optional members keep their keys in all
// cases, so a reader tests them for null, not for a missing key.
struct ByggesakSlotAttachment {
  std::string id;
  std::string slot_id;
  std::string kind;
  std::optional<std::string> blob_hash;
  std::optional<std::string> file_name;
  std::optional<std::string> artifact_type;
  std::optional<std::string> artifact_id;
  std::optional<std::string> revision_label;
  int64_t ordinal = 0;
  bool is_current = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ByggesakSlotAttachment&) const = default;
};
inline auto json_record(json::Tag<ByggesakSlotAttachment>) {
  using R = ByggesakSlotAttachment;
  using json::field;
  return json::record<R>("ByggesakSlotAttachment", field("id", &R::id), field("slot_id", &R::slot_id),
                         field("kind", &R::kind), field("blob_hash", &R::blob_hash),
                         field("file_name", &R::file_name), field("artifact_type", &R::artifact_type),
                         field("artifact_id", &R::artifact_id), field("revision_label", &R::revision_label),
                         field("ordinal", &R::ordinal), field("is_current", &R::is_current),
                         field("created_at", &R::created_at), field("updated_at", &R::updated_at));
}

// The three lists are flat, not nested: an attachment refers to its slot through slot_id, and the
// reader joins them.
struct ByggesakTemplateApplied {
  std::vector<ByggesakSection> sections;
  std::vector<ByggesakSlot> slots;
  std::vector<ByggesakSlotAttachment> attachments;
  bool operator==(const ByggesakTemplateApplied&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateApplied>) {
  using R = ByggesakTemplateApplied;
  return json::record<R>("ByggesakTemplateApplied", json::field("sections", &R::sections),
                         json::field("slots", &R::slots), json::field("attachments", &R::attachments));
}

struct ExportBundleOutcome {
  bool canceled = false;
  std::optional<std::string> folder_path;
  // Optional so that a count of 0 differs from no count: the first is written as 0, the second as
  // null. The canceled flag does not clear this or the folder path; the caller leaves them empty
  // when they do not apply.
  std::optional<uint32_t> file_count;
  bool operator==(const ExportBundleOutcome&) const = default;
};
inline auto json_record(json::Tag<ExportBundleOutcome>) {
  using R = ExportBundleOutcome;
  return json::record<R>("ExportBundleOutcome", json::field("canceled", &R::canceled),
                         json::field("folderPath", &R::folder_path), json::field("fileCount", &R::file_count));
}

// Both members may be none, and the record is itself optional in ScheduleSnapshot. That gives two
// different replies: null for no state at all, and {"granted_date":null,"next_deadline":null} for
// a state with nothing in it yet.
struct PermitCaseState {
  std::optional<std::string> granted_date;
  std::optional<ByggesakDeadline> next_deadline;
  bool operator==(const PermitCaseState&) const = default;
};
inline auto json_record(json::Tag<PermitCaseState>) {
  return json::record<PermitCaseState>("PermitCaseState",
                                       json::field("granted_date", &PermitCaseState::granted_date),
                                       json::field("next_deadline", &PermitCaseState::next_deadline));
}

struct ScheduleSnapshot {
  std::vector<ScheduleItem> items;
  std::vector<ScheduleDependency> dependencies;
  std::vector<Calendar> calendars;
  std::optional<std::string> data_date;
  // Refers to a baseline by id instead of holding it. The bars are carried separately in
  // active_baseline_bars, which is [] and not null when empty, so the id is what tells no active
  // baseline from one without bars.
  std::optional<std::string> active_baseline_id;
  std::vector<ScheduleBaseline> baselines;
  std::vector<BaselineBar> active_baseline_bars;
  std::vector<ScheduleTaskLink> task_links;
  std::optional<PermitCaseState> permit_case_state;
  bool operator==(const ScheduleSnapshot&) const = default;
};
inline auto json_record(json::Tag<ScheduleSnapshot>) {
  using R = ScheduleSnapshot;
  using json::field;
  return json::record<R>("ScheduleSnapshot", field("items", &R::items), field("dependencies", &R::dependencies),
                         field("calendars", &R::calendars), field("data_date", &R::data_date),
                         field("active_baseline_id", &R::active_baseline_id), field("baselines", &R::baselines),
                         field("active_baseline_bars", &R::active_baseline_bars), field("task_links", &R::task_links),
                         field("permit_case_state", &R::permit_case_state));
}

struct PresentationCell {
  std::string id;
  std::string subject_id;
  std::string version_id;
  std::string image_hash;
  // Free text, not an enumeration like RefPosition, so the compiler does not catch a misspelt
  // status.
  std::string status;
  std::optional<std::string> note;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresentationCell&) const = default;
};
inline auto json_record(json::Tag<PresentationCell>) {
  using R = PresentationCell;
  using json::field;
  return json::record<R>("PresentationCell", field("id", &R::id), field("subjectId", &R::subject_id),
                         field("versionId", &R::version_id), field("imageHash", &R::image_hash),
                         field("status", &R::status), field("note", &R::note), field("createdAt", &R::created_at),
                         field("updatedAt", &R::updated_at));
}

// Carries whole cells, not just ids, each written with the camelCase keys of PresentationCell. The
// skipped ones are given only as a number.
struct MarkSentResult {
  std::vector<PresentationCell> cells;
  uint32_t approved_skipped = 0;
  bool operator==(const MarkSentResult&) const = default;
};
inline auto json_record(json::Tag<MarkSentResult>) {
  return json::record<MarkSentResult>("MarkSentResult", json::field("cells", &MarkSentResult::cells),
                                      json::field("approvedSkipped", &MarkSentResult::approved_skipped));
}

struct CatalogProduct {
  std::string id;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> image_hash;
  // Stored apart from the alternatives list and not taken from its size, so the two are filled
  // separately.
  int64_t alt_count = 0;
  std::vector<Json> used_in;       // product-library records
  std::vector<Json> alternatives;  // product-library records
  bool operator==(const CatalogProduct&) const = default;
};
inline auto json_record(json::Tag<CatalogProduct>) {
  using R = CatalogProduct;
  using json::field;
  return json::record<R>("CatalogProduct", field("id", &R::id), field("name", &R::name),
                         field("category", &R::category), field("imageHash", &R::image_hash),
                         field("altCount", &R::alt_count), field("usedIn", &R::used_in),
                         field("alternatives", &R::alternatives));
}

// An empty products list is [] whether or not the library is open; library_open is what lets a
// reader tell the two cases apart.
struct CatalogListing {
  std::optional<std::string> current_project_id;
  bool library_open = false;
  std::vector<CatalogProduct> products;
  bool operator==(const CatalogListing&) const = default;
};
inline auto json_record(json::Tag<CatalogListing>) {
  using R = CatalogListing;
  return json::record<R>("CatalogListing", json::field("currentProjectId", &R::current_project_id),
                         json::field("libraryOpen", &R::library_open), json::field("products", &R::products));
}

struct CatalogPriceEdit {
  std::string asset_id;
  // Because of this, null in the reply does not prove that the optional was empty. In memory the
  // cases still differ: two empty prices compare equal, two NaN prices do not.
  std::optional<double> resolved_price;  // a price that is not finite is written as null too
  bool operator==(const CatalogPriceEdit&) const = default;
};
inline auto json_record(json::Tag<CatalogPriceEdit>) {
  return json::record<CatalogPriceEdit>("CatalogPriceEdit", json::field("assetId", &CatalogPriceEdit::asset_id),
                                        json::field("resolvedPrice", &CatalogPriceEdit::resolved_price));
}

struct CatalogTextEdit {
  std::string asset_id;
  std::string field;
  std::optional<std::string> value;
  bool operator==(const CatalogTextEdit&) const = default;
};
inline auto json_record(json::Tag<CatalogTextEdit>) {
  using R = CatalogTextEdit;
  // The member called field and the builder json::field do not collide, since the member is
  // reached through R. The key "field" is an ordinary key like the other two.
  return json::record<R>("CatalogTextEdit", json::field("assetId", &R::asset_id), json::field("field", &R::field),
                         json::field("value", &R::value));
}

struct PhotoSuggestState {
  std::vector<std::string> skipped;
  bool note_seen = false;
  bool operator==(const PhotoSuggestState&) const = default;
};
// Snake_case keys again, unlike the catalog records just above.
inline auto json_record(json::Tag<PhotoSuggestState>) {
  return json::record<PhotoSuggestState>("PhotoSuggestState", json::field("skipped", &PhotoSuggestState::skipped),
                                         json::field("note_seen", &PhotoSuggestState::note_seen));
}

// An element of the product-field list replies.
struct ProductFieldMembership {
  std::string product_id;
  std::string field_def_id;
  // A double leaves room between neighbours: 1.5 sorts between 1 and 2 without renumbering either.
  double position = 0;
  std::optional<std::string> req_priority;
  std::optional<std::string> req_rule;
  // The whole definition is nested in every element, beside its id in field_def_id. A list in
  // which two products share a field therefore repeats the definition, and the filler must keep id
  // and definition matched.
  FieldDef field_def;
  bool operator==(const ProductFieldMembership&) const = default;
};
inline auto json_record(json::Tag<ProductFieldMembership>) {
  using R = ProductFieldMembership;
  using json::field;
  return json::record<R>("ProductFieldMembership", field("product_id", &R::product_id),
                         field("field_def_id", &R::field_def_id), field("position", &R::position),
                         field("req_priority", &R::req_priority), field("req_rule", &R::req_rule),
                         field("field_def", &R::field_def));
}

}  // namespace mosk::records

// Read and written once, in records/replies_instances.cpp.
#define MOSK_REPLIES_RECORDS(X) \
  X(mosk::records::LibraryImage) \
  X(mosk::records::AuthStatus) \
  X(mosk::records::DisplayNameState) \
  X(mosk::records::FreshStartStatus) \
  X(mosk::records::FontDirs) \
  X(mosk::records::FeedbackSubmitOutcome) \
  X(mosk::records::OpenedProject) \
  X(mosk::records::ProjectHomeSnapshot) \
  X(mosk::records::ProjectFonts) \
  X(mosk::records::ProjectPricing) \
  X(mosk::records::AreaChangeCount) \
  X(mosk::records::ChangesSince) \
  X(mosk::records::ExampleRefreshReport) \
  X(mosk::records::ByggesakSlotAttachment) \
  X(mosk::records::ByggesakTemplateApplied) \
  X(mosk::records::ExportBundleOutcome) \
  X(mosk::records::PermitCaseState) \
  X(mosk::records::ScheduleSnapshot) \
  X(mosk::records::PresentationCell) \
  X(mosk::records::MarkSentResult) \
  X(mosk::records::CatalogProduct) \
  X(mosk::records::CatalogListing) \
  X(mosk::records::CatalogPriceEdit) \
  X(mosk::records::CatalogTextEdit) \
  X(mosk::records::PhotoSuggestState) \
  X(mosk::records::ProductFieldMembership)
// Stands after the namespace and all the json_record overloads, which is why the list uses full
// names. A new record needs its own X line there. The last X line must not end in a backslash, or
// this line would become part of the macro body and expand nothing.
MOSK_REPLIES_RECORDS(MOSK_JSON_RECORD_EXTERN)
