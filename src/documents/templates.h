#pragma once
// Document templates: the built-in cover letter and the user's templates,
// one file each in the folder "document_templates" of the configuration
// folder. A document started from a template copies its numbering style and
// content; nothing refers back to the template afterwards.
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "records/templates.h"

namespace mosk::documents {

using records::DocumentTemplate;
using records::DocumentTemplateSummary;

inline constexpr std::string_view kFolgebrevId = "builtin:folgebrev";

// A built-in template by its exact id, else the user's file (after the id
// check, AppError Invalid "invalid id: ID"): "document template not found:
// ID" when it has none; Io / Json when it does not read.
DocumentTemplate get_template(const platform::Shell& shell, std::string_view id);
// The built-in templates, then the user's by name.
std::vector<DocumentTemplateSummary> list_templates(const platform::Shell& shell);
// The template as stored: a new UUID for an empty id, is_builtin false.
DocumentTemplate save_template(const platform::Shell& shell, DocumentTemplate t);
void delete_template(const platform::Shell& shell, std::string_view id);

}  // namespace mosk::documents
