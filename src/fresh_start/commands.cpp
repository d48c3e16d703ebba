/*
 * Puts the fresh-start routines behind four dispatch commands. Each handler works out the file
 * paths from the shell's settings folder and runs its routine inside answering, which turns the
 * two expected failure types into the text the interface receives. Nothing is kept between calls;
 * the state lives in the files.
 */
#include "fresh_start/commands.h"

#include <map>
#include <string>

#include "settings/settings.h"
#include "fresh_start/fresh_start.h"
#include "util/time.h"

namespace mosk::fresh_start {

namespace {

using LocalStorage = std::map<std::string, std::string>;

// Other exceptions pass through unchanged. The paths are worked out inside the work too, so these
// two failure types are translated there as well.
template <class F>
Json answering(F&& work) {
  try {
    return work();
  } catch (const fresh_start::Failure& e) {
    throw dispatch::TextFailure(e.what());
  } catch (const settings::Error& e) {
    throw dispatch::TextFailure(e.what());
  }
}

fresh_start::Paths paths(const dispatch::Ctx& ctx) { return fresh_start::paths(settings::settings_dir(ctx.shell)); }

Json fresh_start_begin(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto local_storage = args.get<LocalStorage>("localStorage");
  const int64_t created_at = fresh_start::millis_since_epoch(system_now());
  return answering([&] {
    fresh_start::begin(paths(ctx), local_storage, created_at);
    return Json(nullptr);
  });
}

Json fresh_start_status(const dispatch::Args&, dispatch::Ctx& ctx) {
  return answering(
      [&] { return fresh_start::status_json(fresh_start::compute_status(paths(ctx))); });
}

Json fresh_start_restore(const dispatch::Args&, dispatch::Ctx& ctx) {
  return answering([&] {
    // Starts as an object so that an empty local storage answers {} and not null.
    Json out = Json::object();
    for (auto& [k, v] : fresh_start::restore(paths(ctx))) out[k] = std::move(v);
    return out;
  });
}

Json fresh_start_delete_backup(const dispatch::Args&, dispatch::Ctx& ctx) {
  return answering([&] {
    fresh_start::delete_backup(paths(ctx));
    return Json(nullptr);
  });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"fresh_start_begin", fresh_start_begin},
    {"fresh_start_delete_backup", fresh_start_delete_backup},
    {"fresh_start_restore", fresh_start_restore},
    {"fresh_start_status", fresh_start_status},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::fresh_start
