/*
 * Defines the two records that describe an open project and how each is written as JSON. Project
 * holds the live project row, and ProjectMeta holds the facts about the file around it. A
 * json_record overload lists the fields under their JSON names, so a new member stays out of the
 * JSON until it is added there as well.
 */
#pragma once
// The open project's row and its file's meta summary. The reply of the
// commands that open a project (OpenedProject) carries both as written values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "records/replies.h"

namespace mosk::project {

struct Project {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> client_name;
  std::string currency;
  std::string language;
  // Holds an image hash: set_cover_image stores a value only if it matches images.hash. None means
  // no cover.
  std::optional<std::string> cover_image_id;
  std::string created_at;
  // The row's own stamp, set by renames, pricing, cover and print-settings writes; distinct from
  // ProjectMeta::updated_at.
  std::string updated_at;
  std::string updated_by;
  double vat_rate_pct = 0;
  // How this is applied depends on the markup mode, which is kept in meta and travels in
  // records::ProjectPricing, not here.
  double markup_pct = 0;
  double contingency_pct = 0;
};
// The quoted names are the keys callers see, so a member can be renamed freely but its string
// cannot.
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
inline auto json_record(json::Tag<ProjectMeta>) {
  return json::record<ProjectMeta>(
      "ProjectMeta", json::field("schema_version", &ProjectMeta::schema_version),
      json::field("file_id", &ProjectMeta::file_id),
      json::field("app_version_created", &ProjectMeta::app_version_created),
      json::field("app_version_modified", &ProjectMeta::app_version_modified),
      json::field("created_at", &ProjectMeta::created_at), json::field("updated_at", &ProjectMeta::updated_at));
}

using records::OpenedProject;

}  // namespace mosk::project
