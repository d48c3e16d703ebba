#pragma once
// The templates that ship with the program, and the lists and look-ups that
// put them ahead of the user's own.
#include <optional>
#include <string_view>
#include <vector>

#include "records/template_store.h"

namespace mosk::records {

// "builtin:folgebrev": the cover letter of a building-permit application.
const std::vector<DocumentTemplate>& builtin_document_templates();
// "builtin:renovation": an interior renovation of six rooms.
const std::vector<Template>& builtin_project_templates();

// The list results: built-in templates in their order, then the user's.
std::vector<DocumentTemplateSummary> document_template_list(const std::vector<FolderFile>& files);
std::vector<DocumentTemplateSummary> project_template_list(const std::vector<FolderFile>& files);

const DocumentTemplate* find_builtin_document_template(std::string_view id);
const Template* find_builtin_project_template(std::string_view id);

}  // namespace mosk::records
