/*
 * Answers only for a single live case, pairing its stored granted date, which may be absent, with
 * the deadline that the header code computes for `today`.
 */
#include "byggesak/case_state.h"

#include <string>
#include <utility>
#include <vector>

#include "byggesak/header.h"

namespace mosk::byggesak {

std::optional<records::PermitCaseState> permit_case_state_for_schedule(db::Connection& conn, Date today) {
  auto st = conn.prepare("SELECT id, permit_granted_date FROM byggesak_cases WHERE deleted_at IS NULL");
  std::vector<std::pair<std::string, std::optional<std::string>>> cases;
  // Two rows are enough to know there is no single case.
  while (cases.size() < 2 && st.step()) cases.emplace_back(st.get_text(0), st.get_opt_text(1));
  // Ends the read, which may have stopped early, before the deadline lookup uses the connection.
  st.reset();
  if (cases.size() != 1) return std::nullopt;
  auto& [id, granted] = cases.front();
  return records::PermitCaseState{granted, header::next_deadline_for_case(conn, id, today)};
}

}  // namespace mosk::byggesak
