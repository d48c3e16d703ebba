#include "drag_out/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drag_out/drag_out.h"

namespace mosk::drag_out {

namespace {

// imageBytes: absent or null for none, else an array of byte values (an
// empty array is zero bytes, not none). payloadJson: written as given.
Json drag_out_prepare(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto values = args.get_opt<std::vector<uint8_t>>("imageBytes");
  auto payload = args.get<std::string>("payloadJson");
  std::optional<std::string> bytes;
  if (values) bytes.emplace(values->begin(), values->end());
  try {
    auto paths = drag_out::prepare(drag_out::folder(ctx.shell.runtime_dir(), ctx.shell.temp_dir()), bytes, payload, ctx.shell.resource_dir());
    return Json{{"thumb_path", paths.thumb_path}, {"preview_path", paths.preview_path}};
  } catch (const drag_out::PrepareError& e) {
    throw dispatch::TextFailure(e.what());
  }
}

Json drag_out_cleanup(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto thumb_path = args.get_path("thumbPath").text();
  drag_out::cleanup(drag_out::folder(ctx.shell.runtime_dir(), ctx.shell.temp_dir()), thumb_path);
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"drag_out_cleanup", drag_out_cleanup},
    {"drag_out_prepare", drag_out_prepare},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::drag_out
