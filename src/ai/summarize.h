#pragma once
// Short AI summaries of a product choice, written by the web application's
// text service on behalf of the signed-in user. Nothing is stored here: the
// interface keeps the text in the product's summary field itself.
#include <optional>
#include <string>

#include "json/value.h"
#include "records/summary_request.h"
#include "util/expected.h"

namespace mosk::ai {

// Why a summary could not be had; written as {"kind"} or {"kind","message"}.
struct SummaryError {
  enum class Kind { NotAuthenticated, NotFound, RateLimited, Network, Other };
  Kind kind = Kind::Other;
  std::string message{};  // Network and Other only
};
Json to_json(const SummaryError& error);

// POST <web base>/api/zozorud/ai/summarize with the bearer token, once: no
// renewal (an expired token is "NotAuthenticated" and the interface asks the
// user to sign in). 30 s at most.
Expected<std::string, SummaryError> summarize(const std::string& product_name, const std::optional<std::string>& room,
                                              const records::ChosenAlternative& chosen);

}  // namespace mosk::ai
