/*
 * Defines the plain records that make up the reply to opening a project, together with their
 * mapping to JSON keys. OpenedProject nests a Project and a ProjectMeta, and each struct has a
 * json_record overload, selected by its Tag type, that pairs every member with a key. A member
 * added to a struct stays out of the JSON mapping until its overload lists it too.
 */
#pragma once
// The open project's row, its file's meta summary, and the reply of the
// commands that open a project.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace mosk::commands {

struct Project {
  std::string id;
  std::string name;
  // Optional text keeps "no value" distinct from an empty string, here and in the other optional
  // members.
  std::optional<std::string> description;
  std::optional<std::string> client_name;
  std::string currency;
  std::string language;
  std::optional<std::string> cover_image_id;
  std::string created_at;
  std::string updated_at;
  std::string updated_by;
  // The three percentages start at zero, so a default-built project has no indeterminate numbers.
  double vat_rate_pct = 0;
  double markup_pct = 0;
  double contingency_pct = 0;
};
// Keys match the member names in snake_case. Renaming a member leaves the key alone, as the key is
// a separate literal; changing the literal changes the JSON.
inline auto json_record(json::Tag<Project>) {
  return json::record<Project>(
      "Project", json::field("id", &Project::id), json::field("name", &Project::name),
      json::field("description", &Project::description), json::field("client_name", &Project::client_name),
      json::field("currency", &Project::currency), json::field("language", &Project::language),
      json::field("cover_image_id", &Project::cover_image_id), json::field("created_at", &Project::created_at),
      json::field("updated_at", &Project::updated_at), json::field("updated_by", &Project::updated_by),
      json::field("vat_rate_pct", &Project::vat_rate_pct), json::field("markup_pct", &Project::markup_pct),
      json::field("contingency_pct", &Project::contingency_pct));
}

struct ProjectMeta {
  int32_t schema_version = 0;
  std::string file_id;
  std::string app_version_created;
  std::string app_version_modified;
  std::string created_at;
  std::string updated_at;
};
// Both version strings and both timestamps have the same type, so a swapped member pointer would
// compile and put the value under the wrong key.
inline auto json_record(json::Tag<ProjectMeta>) {
  return json::record<ProjectMeta>(
      "ProjectMeta", json::field("schema_version", &ProjectMeta::schema_version),
      json::field("file_id", &ProjectMeta::file_id),
      json::field("app_version_created", &ProjectMeta::app_version_created),
      json::field("app_version_modified", &ProjectMeta::app_version_modified),
      json::field("created_at", &ProjectMeta::created_at), json::field("updated_at", &ProjectMeta::updated_at));
}

struct OpenedProject {
  std::string path;
  Project project;
  ProjectMeta meta;
  bool read_only = false;
  // Nothing here ties the reason to read_only; the code that fills the reply sets both.
  std::optional<std::string> read_only_reason;
  int32_t file_schema_version = 0;
  int32_t app_supported_max = 0;
  std::vector<std::string> hidden_tools;
};
// The outer keys are camelCase, such as readOnly for read_only, while the nested project and meta
// objects keep their snake_case keys.
inline auto json_record(json::Tag<OpenedProject>) {
  return json::record<OpenedProject>(
      "OpenedProject", json::field("path", &OpenedProject::path), json::field("project", &OpenedProject::project),
      json::field("meta", &OpenedProject::meta), json::field("readOnly", &OpenedProject::read_only),
      json::field("readOnlyReason", &OpenedProject::read_only_reason),
      json::field("fileSchemaVersion", &OpenedProject::file_schema_version),
      json::field("appSupportedMax", &OpenedProject::app_supported_max),
      json::field("hiddenTools", &OpenedProject::hidden_tools));
}

}  // namespace mosk::commands
