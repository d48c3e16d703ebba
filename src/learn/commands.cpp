/*
 * Turns the interface's learning-progress calls into store calls. The list command opens the
 * database and reads it directly, while the changing commands hand a body to write(), which
 * supplies the Write that the body works on, and then reply with null.
 */
#include "learn/commands.h"

#include <string>
#include <vector>

#include "json/record.h"
#include "learn/store.h"
#include "util/log.h"

namespace mosk::learn {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

Json learn_progress_list(const Args&, Ctx& ctx) {
  db::Connection conn = open_db(db_path(ctx.shell));
  return json::to_value(list_progress(conn));
}

Json learn_progress_set(const Args& args, Ctx& ctx) {
  const auto lesson_id = args.get<std::string>("lessonId");
  const auto status = args.get<std::string>("status");
  // The prefix must follow the same test that set_progress makes: the reset status deletes the
  // row, and another status upserts it.
  write(ctx, status == kResetStatus ? "delete: " : "upsert: ",
        [&](Write& w) { set_progress(w, lesson_id, status); });
  return nullptr;
}

Json learn_force_unlock_all(const Args& args, Ctx& ctx) {
  const auto lesson_ids = args.get<std::vector<std::string>>("lessonIds");
  write(ctx, "force unlock: ", [&](Write& w) { force_unlock(w, lesson_ids); });
  return nullptr;
}

Json learn_reset_progress(const Args&, Ctx& ctx) {
  write(ctx, "reset: ", [](Write& w) { reset_progress(w); });
  // Reached only when the write did not throw, so a failed reset is not logged as done.
  log_line("learn_reset_progress", "all progress cleared");
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"learn_progress_list", learn_progress_list},
    {"learn_progress_set", learn_progress_set},
    {"learn_force_unlock_all", learn_force_unlock_all},
    {"learn_reset_progress", learn_reset_progress},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::learn
