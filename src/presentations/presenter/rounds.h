#pragma once
// Presentation versions: the columns of a set's grid, the rounds sent to
// the client (table presentation_versions; not the project's revisions).
// Each has a whole-number position within its set, a label, money (amount
// and currency together or neither, a paid flag, a maker) and a delivery
// date. Deleting one soft-deletes its live cells and leaves a gap in the
// positions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "presentations/presenter/store.h"

namespace mosk::presenter {

// "version label cannot be empty", then "presentation set not found: ID"
// unless the set is live.
PresentationVersion create_round(dispatch::Write& w, std::string_view set_id, std::string_view label);
// "version not found: ID" when no row (live or deleted) has the id, checked
// before the label; a deleted round fails with db::NoRowsError.
PresentationVersion rename_round(dispatch::Write& w, std::string_view id, std::string_view label);
// Positions 1, 2, 3 ... in the order given, which must name exactly the
// set's live rounds; returns the set's list.
std::vector<PresentationVersion> reorder_rounds(dispatch::Write& w, std::string_view set_id,
                                                const std::vector<std::string>& ordered_ids);
// "version not found: ID" unless the round is live.
void delete_round(dispatch::Write& w, std::string_view id);

struct RoundMoney {
  std::optional<double> amount;
  std::optional<std::string> currency;
  bool paid = false;
  std::optional<std::string> made_by;
};
// Checks, in this order: amount and currency both given or both not
// ("amount and currency must be set together, or both left unset"); the
// currency trimmed and upper-cased is three letters A-Z ("currency must be
// a 3-letter ISO code, got " and the argument quoted); the amount is finite
// and not negative ("amount must be a finite, non-negative number, got N").
// Then all four are written; a blank maker is none. "presentation version
// not found: ID" unless the round is live.
PresentationVersion set_round_money(dispatch::Write& w, std::string_view id, const RoundMoney& money);
// A missing or blank date clears it; otherwise exactly YYYY-MM-DD naming a
// real day ("delivered date must be YYYY-MM-DD, got " and the trimmed text
// quoted). "presentation version not found: ID" unless the round is live.
PresentationVersion set_round_delivered(dispatch::Write& w, std::string_view id,
                                        const std::optional<std::string>& delivered_on);

}  // namespace mosk::presenter
