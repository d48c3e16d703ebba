#pragma once
// Permit-case templates: reusable sections with their checklist slots, each
// slot with at most one file. The templates are files "<id>.json" in the
// folder "byggesak_templates" of the configuration folder; the files live
// beside them in "blobs", one per content, named by its hash. There are no
// built-in permit-case templates.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "records/templates.h"

namespace mosk::byggesak::case_templates {

using records::ByggesakTemplate;
using records::ByggesakTemplateSummary;

std::filesystem::path templates_dir(const platform::Shell& shell);
std::filesystem::path blobs_dir(const platform::Shell& shell);

// The templates by name, summarised.
std::vector<ByggesakTemplateSummary> list_saved_templates(const platform::Shell& shell);
// After the id check: AppError Invalid "byggesak template not found: ID"
// when it has no file; Io / Json when it does not read.
ByggesakTemplate load_saved_template(const platform::Shell& shell, std::string_view id);
// Removes the template's file; its blobs stay (other templates may share them).
void delete_template(const platform::Shell& shell, std::string_view id);

// The blob file of `hash` in `blobs`: written (replacing the file whole) with
// `bytes` unless a file of that name already holds exactly the content the
// hash names.
void store_blob(const std::filesystem::path& blobs, const std::string& hash, std::string_view bytes);
// Writes the template's file, replacing it whole.
void write_template(const platform::Shell& shell, const ByggesakTemplate& t);

}  // namespace mosk::byggesak::case_templates
