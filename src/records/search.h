#pragma once
// Search results and the places they lead to; the task scope argument.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

enum class SearchKind {
  Product, Alternative, Scheme, Presentation, Version, Space, ColorSwatch, Task, TaskList, TaskGroup, Board,
  BoardItem, Drawing, PlanMarkup, ScheduleItem, PermitCase, PermitSection, PermitSlot, Correspondence, Document,
  PermitAttachmentText,
};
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

enum class PermitLandingView { Checklist, Correspondence };
inline auto json_enum(json::Tag<PermitLandingView>) {
  return json::enumeration<PermitLandingView>(
      "PermitLandingView",
      {{PermitLandingView::Checklist, "checklist"}, {PermitLandingView::Correspondence, "correspondence"}});
}

enum class TaskScope { Project, Overhead };
inline auto json_enum(json::Tag<TaskScope>) {
  return json::enumeration<TaskScope>("TaskScope", {{TaskScope::Project, "project"}, {TaskScope::Overhead, "overhead"}});
}

// ---- landings -----------------------------------------------------------------

struct LandingProduct {
  std::string id;
  bool operator==(const LandingProduct&) const = default;
};
inline auto json_record(json::Tag<LandingProduct>) {
  return json::record<LandingProduct>("Landing::Product", json::field("id", &LandingProduct::id));
}
struct LandingAlternative {
  std::string product_id;
  bool operator==(const LandingAlternative&) const = default;
};
inline auto json_record(json::Tag<LandingAlternative>) {
  return json::record<LandingAlternative>("Landing::Alternative",
                                          json::field("product_id", &LandingAlternative::product_id));
}
struct LandingProductsTab {
  bool operator==(const LandingProductsTab&) const = default;
};
inline auto json_record(json::Tag<LandingProductsTab>) {
  return json::record<LandingProductsTab>("Landing::ProductsTabOnly");
}
struct LandingTasks {
  std::string list_id;
  std::optional<std::string> task_id;
  bool operator==(const LandingTasks&) const = default;
};
inline auto json_record(json::Tag<LandingTasks>) {
  return json::record<LandingTasks>("Landing::Tasks", json::field("list_id", &LandingTasks::list_id),
                                    json::field("task_id", &LandingTasks::task_id));
}
struct LandingBoard {
  std::string board_id;
  std::optional<std::string> item_id;
  bool operator==(const LandingBoard&) const = default;
};
inline auto json_record(json::Tag<LandingBoard>) {
  return json::record<LandingBoard>("Landing::Board", json::field("board_id", &LandingBoard::board_id),
                                    json::field("item_id", &LandingBoard::item_id));
}
struct LandingPlan {
  std::string drawing_id;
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
inline auto json_tagged(json::Tag<Landing>) {
  return json::tagged<Landing>("Landing", "type", "product", "alternative", "products_tab_only", "tasks", "board",
                               "plan", "schedule", "permit");
}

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

struct SearchGroup {
  SearchGroupKind group = SearchGroupKind::Products;
  std::vector<SearchHit> hits;
  bool operator==(const SearchGroup&) const = default;
};
inline auto json_record(json::Tag<SearchGroup>) {
  return json::record<SearchGroup>("SearchGroup", json::field("group", &SearchGroup::group),
                                   json::field("hits", &SearchGroup::hits));
}

}  // namespace mosk::records
