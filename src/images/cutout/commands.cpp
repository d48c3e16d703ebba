#include "images/cutout/commands.h"

#include <span>
#include <vector>

#include "images/cutout/job.h"
#include "images/cutout/jobs.h"
#include "images/cutout/pick.h"
#include "images/cutout/recheck.h"
#include "dispatch/background.h"
#include "dispatch/write.h"
#include "images/store.h"
#include "json/record.h"
#include "util/log.h"

namespace mosk::cutout {

namespace {

bool queue(dispatch::Ctx& ctx, std::function<void()> work) {
  return ctx.background != nullptr && ctx.background->submit(std::move(work));
}

job::JobContext job_context(dispatch::Ctx& ctx, std::string project_path) {
  return job::JobContext{ctx.states, ctx.shell, ctx.clock, std::move(project_path)};
}

Json photo_suggest_state(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return pick::load_state(c); });
}

// Meta entries of the suggestions: no change-log row, meta "updated_at" left alone.
Json photo_suggest_skip(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto keys = args.get<std::vector<std::string>>("keys");
  dispatch::write(ctx, [&](dispatch::Write& w) { pick::skip_keys(w.conn, keys); });
  return nullptr;
}

Json photo_suggest_note_seen(const dispatch::Args&, dispatch::Ctx& ctx) {
  dispatch::write(ctx, [&](dispatch::Write& w) { pick::note_seen(w.conn); });
  return nullptr;
}

// One answer per hash, in order: the lock is held only to read each
// original's bytes; decoding and analysis run outside it.
Json images_lone_product_check(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hashes = args.get<std::vector<std::string>>("hashes");
  Json out = Json::array();
  for (const std::string& hash : hashes) {
    auto bytes = dispatch::read(ctx, [&](db::Connection& c) { return images::original_bytes(c, hash); });
    std::optional<bool> lone;
    if (bytes) lone = pick::is_lone_product(*bytes);
    out.push_back(lone ? Json(*lone) : Json(nullptr));
  }
  return out;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"photo_suggest_state", photo_suggest_state},
    {"photo_suggest_skip", photo_suggest_skip},
    {"photo_suggest_note_seen", photo_suggest_note_seen},
    {"images_lone_product_check", images_lone_product_check},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

void start_cutout_job(dispatch::Ctx& ctx, std::string hash, std::string project_path) {
  job::JobContext jc = job_context(ctx, std::move(project_path));
  if (!queue(ctx, [jc, hash] { job::process_image(jc, hash); }))
    log_line("cutout", "job for " + std::string(job::h8(hash)) + " not started");
}

void start_recheck(dispatch::Ctx& ctx, std::string project_path) {
  job::JobContext jc = job_context(ctx, std::move(project_path));
  if (!queue(ctx, [jc] { recheck::run(jc); })) log_line("cutout", "re-check not started");
}

}  // namespace mosk::cutout
