/*
 * Binds the ai_summarize command to summarize(): reads its arguments, then returns the text or
 * throws the error as a JSON object.
 */
#include "ai/commands.h"

#include "ai/summarize.h"
#include "dispatch/failure.h"

namespace mosk::ai {
namespace {

Json ai_summarize(const dispatch::Args& args, dispatch::Ctx&) {
  const auto product_name = args.get<std::string>("productName");
  const auto room = args.get_opt<std::string>("room");
  const auto chosen = args.get<records::ChosenAlternative>("chosenAlternative");
  auto summary = summarize(product_name, room, chosen);
  // The thrown value is the error object itself, so callers can branch on its kind.
  if (!summary) throw dispatch::ValueFailure(to_json(summary.error()));
  return *summary;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"ai_summarize", ai_summarize},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::ai
