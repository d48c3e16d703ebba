#pragma once
// Per case and date category, what must live in the project file: the date
// of a custom category (the catalogue of categories is the user's, in the
// library) and whether a built-in date is hidden (display only; the built-in
// values are the case's own columns). Rows are deleted for real.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permits.h"

namespace mosk::byggesak::date_categories {

using records::CaseDateSetting;

// The rows stored under `case_id`, in no particular order; no case check.
std::vector<CaseDateSetting> list_for_case(db::Connection& conn, std::string_view case_id);

// Stores the date of a custom category (keeping the row's hidden flag), or
// removes the row for none. The case must be live; the value is already
// checked. Returns the row as stored, none after a removal.
std::optional<CaseDateSetting> set_value(dispatch::Write& w, const std::string& case_id,
                                         const std::string& category_id, const std::optional<std::string>& value);
// Sets the hidden flag of a built-in category (keeping the row's date).
CaseDateSetting set_hidden(dispatch::Write& w, const std::string& case_id, const std::string& category_id,
                           bool hidden);

}  // namespace mosk::byggesak::date_categories
