/*
 * Picks cutout or original: a missing cutout decides first, then the preference, then any skip
 * reason, even empty.
 */
#include "records/rows.h"

namespace mosk::records {

bool shows_cutout(bool has_cutout, std::string_view preference, const std::optional<std::string>& skip_reason) {
  if (!has_cutout) return false;
  if (preference == "cutout") return true;
  if (preference == "original") return false;
  return !skip_reason.has_value();
}

}  // namespace mosk::records
