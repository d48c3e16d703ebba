#include "clipper_pair/commands.h"

#include "clipper_pair/pairing.h"

namespace mosk::clipper_pair {
namespace {

// Runs on the bridge's reading thread: it only compares, takes the slot and
// sends; a wrong or late id changes nothing.
Json clipper_pair_answer(const dispatch::Args& args, dispatch::Ctx&) {
  answer(args.get<std::string>("requestId"), args.get<bool>("allow"));
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"clipper_pair_answer", clipper_pair_answer},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::clipper_pair
