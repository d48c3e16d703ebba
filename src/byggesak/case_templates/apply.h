#pragma once
// Applying a permit-case template to a case of the open project: its
// sections after the case's live ones, their slots numbered from 1, and each
// slot's file from the blob folder as the slot's current attachment.
#include <filesystem>
#include <string>

#include "dispatch/write.h"
#include "records/replies.h"
#include "records/templates.h"

namespace mosk::byggesak::case_templates {

// In the caller's write: AppError Invalid "byggesak case not found: ID" for a
// missing or deleted case; "invalid id: HASH" for an attachment hash that
// could name a file outside the blob folder (the whole application fails).
// An attachment whose blob is missing, or whose bytes are not the content
// its hash names, leaves its slot without a file. Sections and slots are
// logged; the project is stamped even when the template is empty.
records::ByggesakTemplateApplied apply_to_case(dispatch::Write& w, const std::string& case_id,
                                               const records::ByggesakTemplate& t,
                                               const std::filesystem::path& blobs);

}  // namespace mosk::byggesak::case_templates
