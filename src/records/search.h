/*
 * Models two kinds of search answer that share SearchHit: SearchResult groups hits by area within
 * one project, and GlobalSearchResult groups them by project. Each hit says what was found in
 * `kind` and where to go in `landing`, a variant whose tag tells a client which ids to expect. For
 * a project, the hits sit inside its status variant, so a client has to look at the status before
 * it can reach them. Enums, structs and variants get their JSON form from json_enum, json_record
 * and json_tagged overloads chosen by json::Tag.
 */
#pragma once
// Search results and the places they lead to, the answers of the in-project
// and the cross-project search; the task scope argument.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// Finer than the landings: 21 kinds share 8 landing types, so a client can't work out the landing
// from the kind by name and reads both.
enum class SearchKind {
  Product, Alternative, Scheme, Presentation, Version, Space, ColorSwatch, Task, TaskList, TaskGroup, Board,
  BoardItem, Drawing, PlanMarkup, ScheduleItem, PermitCase, PermitSection, PermitSlot, Correspondence, Document,
  PermitAttachmentText,
};
// The texts are what clients see, so renaming an enumerator leaves the JSON alone while changing a
// text does not. A new kind needs a pair here as well.
inline auto json_enum(json::Tag<SearchKind>) {
  using K = SearchKind;
  return json::enumeration<K>(
      "SearchKind", {{K::Product, "product"},           {K::Alternative, "alternative"},
                     {K::Scheme, "scheme"},             {K::Presentation, "presentation"},
                     {K::Version, "version"},           {K::Space, "space"},
                     {K::ColorSwatch, "color_swatch"},  {K::Task, "task"},
                     {K::TaskList, "task_list"},        {K::TaskGroup, "task_group"},
                     {K::Board, "board"},               {K::BoardItem, "board_item"},
                     {K::Drawing, "drawing"},           {K::PlanMarkup, "plan_markup"},
                     {K::ScheduleItem, "schedule_item"}, {K::PermitCase, "permit_case"},
                     {K::PermitSection, "permit_section"}, {K::PermitSlot, "permit_slot"},
                     {K::Correspondence, "correspondence"}, {K::Document, "document"},
                     {K::PermitAttachmentText, "permit_attachment_text"}});
}

// Nothing here maps a SearchKind to its group; whoever fills a SearchGroup makes that choice.
enum class SearchGroupKind { Products, Tasks, Board, Plans, Schedule, Permits };
inline auto json_enum(json::Tag<SearchGroupKind>) {
  using G = SearchGroupKind;
  return json::enumeration<G>("SearchGroupKind", {{G::Products, "products"},
                                                  {G::Tasks, "tasks"},
                                                  {G::Board, "board"},
                                                  {G::Plans, "plans"},
                                                  {G::Schedule, "schedule"},
                                                  {G::Permits, "permits"}});
}

// The text `correspondence` is also a SearchKind, but the two stand under different keys, `view`
// and `kind`, and need not agree.
enum class PermitLandingView { Checklist, Correspondence };
inline auto json_enum(json::Tag<PermitLandingView>) {
  return json::enumeration<PermitLandingView>(
      "PermitLandingView",
      {{PermitLandingView::Checklist, "checklist"}, {PermitLandingView::Correspondence, "correspondence"}});
}

// No record here has a member of this type; it is named in JSON so that it can be passed as an
// argument.
enum class TaskScope { Project, Overhead };
inline auto json_enum(json::Tag<TaskScope>) {
  return json::enumeration<TaskScope>("TaskScope", {{TaskScope::Project, "project"}, {TaskScope::Overhead, "overhead"}});
}

// ---- landings -----------------------------------------------------------------

struct LandingProduct {
  std::string id;
  bool operator==(const LandingProduct&) const = default;
};
// `Landing::Product` is the record's name, not the tag a client switches on; that one, `product`,
// is given in json_tagged below.
inline auto json_record(json::Tag<LandingProduct>) {
  return json::record<LandingProduct>("Landing::Product", json::field("id", &LandingProduct::id));
}
// Leads to the product and does not say which alternative was hit. The key is `product_id`, while
// LandingProduct calls its own `id`, so the two can't be read alike.
struct LandingAlternative {
  std::string product_id;
  bool operator==(const LandingAlternative&) const = default;
};
inline auto json_record(json::Tag<LandingAlternative>) {
  return json::record<LandingAlternative>("Landing::Alternative",
                                          json::field("product_id", &LandingAlternative::product_id));
}
// Has no members, so any two are equal and the tag alone carries the meaning.
struct LandingProductsTab {
  bool operator==(const LandingProductsTab&) const = default;
};
inline auto json_record(json::Tag<LandingProductsTab>) {
  return json::record<LandingProductsTab>("Landing::ProductsTabOnly");
}
struct LandingTasks {
  std::string list_id;
  // When absent, the landing names the list and no single task.
  std::optional<std::string> task_id;
  bool operator==(const LandingTasks&) const = default;
};
inline auto json_record(json::Tag<LandingTasks>) {
  return json::record<LandingTasks>("Landing::Tasks", json::field("list_id", &LandingTasks::list_id),
                                    json::field("task_id", &LandingTasks::task_id));
}
struct LandingBoard {
  std::string board_id;
  // Optional here, while LandingSchedule requires its `item_id`: a landing can name a board
  // without any item on it.
  std::optional<std::string> item_id;
  bool operator==(const LandingBoard&) const = default;
};
inline auto json_record(json::Tag<LandingBoard>) {
  return json::record<LandingBoard>("Landing::Board", json::field("board_id", &LandingBoard::board_id),
                                    json::field("item_id", &LandingBoard::item_id));
}
struct LandingPlan {
  std::string drawing_id;
  // Has a value at all times, 0 unless set. LandingPermit's `page_index` is optional instead, so
  // there absent and 0 are different answers.
  int64_t page_index = 0;
  bool operator==(const LandingPlan&) const = default;
};
inline auto json_record(json::Tag<LandingPlan>) {
  return json::record<LandingPlan>("Landing::Plan", json::field("drawing_id", &LandingPlan::drawing_id),
                                   json::field("page_index", &LandingPlan::page_index));
}
struct LandingSchedule {
  std::string item_id;
  bool operator==(const LandingSchedule&) const = default;
};
inline auto json_record(json::Tag<LandingSchedule>) {
  return json::record<LandingSchedule>("Landing::Schedule", json::field("item_id", &LandingSchedule::item_id));
}
// Only the case and the view are certain. Slot, section and page can each be absent independently,
// so a client tests them one by one and falls back to the case.
struct LandingPermit {
  std::string case_id;
  std::optional<std::string> slot_id;
  std::optional<std::string> section_id;
  PermitLandingView view = PermitLandingView::Checklist;
  std::optional<int64_t> page_index;
  bool operator==(const LandingPermit&) const = default;
};
inline auto json_record(json::Tag<LandingPermit>) {
  using R = LandingPermit;
  return json::record<R>("Landing::Permit", json::field("case_id", &R::case_id), json::field("slot_id", &R::slot_id),
                         json::field("section_id", &R::section_id), json::field("view", &R::view),
                         json::field("page_index", &R::page_index));
}

using Landing = std::variant<LandingProduct, LandingAlternative, LandingProductsTab, LandingTasks, LandingBoard,
                             LandingPlan, LandingSchedule, LandingPermit>;
// Tags are matched to the variant's types by position: the third, `products_tab_only`, belongs to
// LandingProductsTab. Swapping `tasks` and `board` here would still compile and send clients to
// the wrong place, so the variant and this list change together.
inline auto json_tagged(json::Tag<Landing>) {
  return json::tagged<Landing>("Landing", "type", "product", "alternative", "products_tab_only", "tasks", "board",
                               "plan", "schedule", "permit");
}

// A default hit is a Product with a LandingProduct of empty id, the variant's first type. `kind`
// and `landing` are set separately and nothing here checks that they fit.
struct SearchHit {
  SearchKind kind = SearchKind::Product;
  std::string ref_id;
  std::string title;
  std::optional<std::string> context;
  Landing landing;
  std::optional<std::string> snippet;
  bool operator==(const SearchHit&) const = default;
};
inline auto json_record(json::Tag<SearchHit>) {
  using R = SearchHit;
  return json::record<R>("SearchHit", json::field("kind", &R::kind), json::field("ref_id", &R::ref_id),
                         json::field("title", &R::title), json::field("context", &R::context),
                         json::field("landing", &R::landing), json::field("snippet", &R::snippet));
}

// The order of `hits` is kept in the JSON and counts in equality, so the same hits ranked
// otherwise make a different group.
struct SearchGroup {
  SearchGroupKind group = SearchGroupKind::Products;
  std::vector<SearchHit> hits;
  bool operator==(const SearchGroup&) const = default;
};
inline auto json_record(json::Tag<SearchGroup>) {
  return json::record<SearchGroup>("SearchGroup", json::field("group", &SearchGroup::group),
                                   json::field("hits", &SearchGroup::hits));
}


// ---- answers ------------------------------------------------------------------

enum class UnsearchedIssue { NotSearchable, NotReadYet };
inline auto json_enum(json::Tag<UnsearchedIssue>) {
  return json::enumeration<UnsearchedIssue>(
      "UnsearchedIssue", {{UnsearchedIssue::NotSearchable, "not_searchable"}, {UnsearchedIssue::NotReadYet, "not_read_yet"}});
}

// A permit attachment whose text the search could not look into.
struct UnsearchedDocument {
  std::string file_name;
  // Not the enum's first value: a default UnsearchedDocument says NotReadYet, while
  // UnsearchedIssue{} gives NotSearchable.
  UnsearchedIssue issue = UnsearchedIssue::NotReadYet;
  bool operator==(const UnsearchedDocument&) const = default;
};
inline auto json_record(json::Tag<UnsearchedDocument>) {
  return json::record<UnsearchedDocument>("UnsearchedDocument",
                                          json::field("file_name", &UnsearchedDocument::file_name),
                                          json::field("issue", &UnsearchedDocument::issue));
}

// The answer of `search_project`.
struct SearchResult {
  // The answer reports its own gaps: empty `groups` beside a filled `unsearched_areas` or
  // `unsearched_documents` does not mean that nothing matches.
  std::string query;
  std::vector<SearchGroup> groups;
  // Plain strings, not SearchGroupKind, so the type doesn't limit them to the six group names.
  std::vector<std::string> unsearched_areas;
  std::vector<UnsearchedDocument> unsearched_documents;
  bool operator==(const SearchResult&) const = default;
};
inline auto json_record(json::Tag<SearchResult>) {
  using R = SearchResult;
  return json::record<R>("SearchResult", json::field("query", &R::query), json::field("groups", &R::groups),
                         json::field("unsearched_areas", &R::unsearched_areas),
                         json::field("unsearched_documents", &R::unsearched_documents));
}

enum class UnreachableReason { Gone, DriveUnreachable };
inline auto json_enum(json::Tag<UnreachableReason>) {
  return json::enumeration<UnreachableReason>(
      "UnreachableReason", {{UnreachableReason::Gone, "gone"}, {UnreachableReason::DriveUnreachable, "drive_unreachable"}});
}

// `total` is kept apart from `hits`, so an answer can carry 20 hits and a total of 57; a client
// that shows the size of the list would then show too few. Unread documents are only counted here,
// not named as in SearchResult.
struct GlobalStatusSearched {
  std::vector<SearchHit> hits;
  int64_t total = 0;
  int64_t unread_documents = 0;
  bool operator==(const GlobalStatusSearched&) const = default;
};
inline auto json_record(json::Tag<GlobalStatusSearched>) {
  using R = GlobalStatusSearched;
  return json::record<R>("GlobalStatusSearched",
      json::field("hits", &R::hits),
      json::field("total", &R::total),
      json::field("unread_documents", &R::unread_documents));
}

// Still carries hits, with `indexed_at` to tell their age. A client that handles only `searched`
// would lose them.
struct GlobalStatusStale {
  std::vector<SearchHit> hits;
  int64_t total = 0;
  std::string indexed_at;
  int64_t unread_documents = 0;
  bool operator==(const GlobalStatusStale&) const = default;
};
inline auto json_record(json::Tag<GlobalStatusStale>) {
  using R = GlobalStatusStale;
  return json::record<R>("GlobalStatusStale",
      json::field("hits", &R::hits),
      json::field("total", &R::total),
      json::field("indexed_at", &R::indexed_at),
      json::field("unread_documents", &R::unread_documents));
}

// Kept apart from a searched project with 0 hits: there the search found nothing, here there is no
// result to count.
struct GlobalStatusNotIndexed {
  bool operator==(const GlobalStatusNotIndexed&) const = default;
};
inline auto json_record(json::Tag<GlobalStatusNotIndexed>) {
  using R = GlobalStatusNotIndexed;
  return json::record<R>("GlobalStatusNotIndexed");
}

// Has no hits and no total, so a client can't show old results for such a project, only the
// reason.
struct GlobalStatusUnreachable {
  UnreachableReason reason;
  bool operator==(const GlobalStatusUnreachable&) const = default;
};
inline auto json_record(json::Tag<GlobalStatusUnreachable>) {
  using R = GlobalStatusUnreachable;
  return json::record<R>("GlobalStatusUnreachable",
      json::field("reason", &R::reason));
}

// How far one project's hits can be trusted.
using ProjectStatus =
    std::variant<GlobalStatusSearched, GlobalStatusStale, GlobalStatusNotIndexed, GlobalStatusUnreachable>;
// Matched by position, as for Landing, but the tag's key is `status`. GlobalSearchGroup holds this
// value under a key of the same name, so a client reads `status` inside `status`.
inline auto json_tagged(json::Tag<ProjectStatus>) {
  return json::tagged<ProjectStatus>("ProjectStatus", "status", "searched", "stale", "not_indexed",
                                          "unreachable");
}

struct GlobalSearchGroup {
  std::string path;
  std::string project_name;
  // Left unset, this is GlobalStatusSearched with no hits and total 0, which reads as a finished
  // search without matches; set it for each project, above all when the search failed.
  ProjectStatus status;
  bool operator==(const GlobalSearchGroup&) const = default;
};
inline auto json_record(json::Tag<GlobalSearchGroup>) {
  using R = GlobalSearchGroup;
  return json::record<R>("GlobalSearchGroup",
      json::field("path", &R::path),
      json::field("project_name", &R::project_name),
      json::field("status", &R::status));
}

// The answer of `global_search_query`.
struct GlobalSearchResult {
  // Each group here is one project, while a group of SearchResult is one area; both answers use
  // the key `groups`, so a client has to know which search it asked.
  std::string query;
  std::vector<GlobalSearchGroup> groups;
  bool operator==(const GlobalSearchResult&) const = default;
};
inline auto json_record(json::Tag<GlobalSearchResult>) {
  using R = GlobalSearchResult;
  return json::record<R>("GlobalSearchResult",
      json::field("query", &R::query),
      json::field("groups", &R::groups));
}

}  // namespace mosk::records

// Read and written once, in records/search_instances.cpp.
#define MOSK_SEARCH_RECORDS(X) \
  X(mosk::records::LandingProduct) \
  X(mosk::records::LandingAlternative) \
  X(mosk::records::LandingProductsTab) \
  X(mosk::records::LandingTasks) \
  X(mosk::records::LandingBoard) \
  X(mosk::records::LandingPlan) \
  X(mosk::records::LandingSchedule) \
  X(mosk::records::LandingPermit) \
  X(mosk::records::Landing) \
  X(mosk::records::SearchHit) \
  X(mosk::records::SearchGroup) \
  X(mosk::records::UnsearchedDocument) \
  X(mosk::records::SearchResult) \
  X(mosk::records::GlobalStatusSearched) \
  X(mosk::records::GlobalStatusStale) \
  X(mosk::records::GlobalStatusNotIndexed) \
  X(mosk::records::GlobalStatusUnreachable) \
  X(mosk::records::ProjectStatus) \
  X(mosk::records::GlobalSearchGroup) \
  X(mosk::records::GlobalSearchResult)
// The two variants are listed beside the structs because each is a type with a JSON form of its
// own. The enums are not in the list. A new landing or status struct is entered here, in its
// variant and in that variant's tags.
MOSK_SEARCH_RECORDS(MOSK_JSON_RECORD_EXTERN)
