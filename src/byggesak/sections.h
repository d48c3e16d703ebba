#pragma once
// Sections: named, ordered groups of a case's checklist slots. A section has
// a collapsed flag for the interface, an origin (who made it), a summary
// shown under its title and working notes.
//
// Reads take the project connection; writes take the command's Write and
// return the id of the section to read back. A missing or deleted section is
// AppError Invalid "byggesak section not found: ID".
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permits.h"

namespace mosk::byggesak::sections {

using records::ByggesakSection;

inline constexpr std::array<std::string_view, 3> kAllowedOrigins = {"template", "custom", "standard_forms"};

// The live section `id`; db::NoRowsError when there is none.
ByggesakSection get_section(db::Connection& conn, std::string_view id);
// The case's live sections by position, then creation time; no case check.
std::vector<ByggesakSection> list_for_case(db::Connection& conn, std::string_view case_id);

// After the case's last live section; AppError "byggesak case not found".
std::string create_section(dispatch::Write& w, const std::string& case_id, const std::string& name,
                           const std::string& origin);
// An unchanged name writes nothing.
void rename_section(dispatch::Write& w, const std::string& id, const std::string& name);
// The section's live slots stay in the case, outside every section.
void delete_section(dispatch::Write& w, const std::string& id);
// Renumbers the case's live sections 1, 2, 3 ... in the order given, which
// must name exactly those sections.
void reorder_sections(dispatch::Write& w, const std::string& case_id, const std::vector<std::string>& ordered_ids);
// Display state only: no change row and no meta stamp.
void set_collapsed(dispatch::Write& w, const std::string& id, bool collapsed);
enum class TextColumn { Notes, Summary };
// The value is stored as given (the command trims it).
void set_text(dispatch::Write& w, const std::string& id, TextColumn column, const std::optional<std::string>& value);

}  // namespace mosk::byggesak::sections
