#include "images/cutout/commands.h"

#include <span>
#include <vector>

#include "images/cutout/cloud.h"
#include "images/cutout/job.h"
#include "images/cutout/jobs.h"
#include "images/cutout/pick.h"
#include "images/cutout/project_at.h"
#include "images/cutout/recheck.h"
#include "dispatch/background.h"
#include "dispatch/failure.h"
#include "dispatch/pinned_write.h"
#include "dispatch/write.h"
#include "images/store.h"
#include "json/record.h"
#include "settings/settings.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/unicode.h"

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

// The cloud cut-out of one original. The project lock is held for the
// load, the store and the preference, each apart, never during the
// exchange (up to 30 s); the cut-out and the preference go only into the
// file the original was loaded from. Failures are plain texts.
Json image_request_cloud_cutout(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  const std::string short_hash(take_chars(hash, 8));
  // The key leaves the credential store only for this request.
  std::optional<std::string> key = settings::get_string(ctx.shell, settings::kCloudCutoutApiKey);
  if (!key || cloud::is_blank_key(*key)) throw dispatch::TextFailure(std::string(cloud::kKeyNotSet));

  std::string project_path;
  images::StoredImage original;
  try {
    original = dispatch::read(ctx, [&](db::Connection& c) {
      project_path = ctx.states.app.value->path;
      std::optional<images::StoredImage> row = images::original_get(c, hash);
      if (!row) throw db::NoRowsError();
      return std::move(*row);
    });
  } catch (const std::exception& e) {
    throw dispatch::TextFailure("load original " + short_hash + ": " + failure_text(e));
  }

  auto log = [&short_hash](const std::string& text) { log_line("cutout", "cloud cutout of " + short_hash + ": " + text); };
  log("sending " + std::to_string(original.bytes.size()) + " bytes");
  auto reply = cloud::segment(
      *key, std::string_view(reinterpret_cast<const char*>(original.bytes.data()), original.bytes.size()),
      original.mime);
  key.reset();
  original.bytes = {};
  if (!reply) {
    const cloud::CloudCutoutError& e = reply.error();
    // The service's own words may quote what it was sent: the log keeps the status alone.
    log(e.kind == cloud::CloudCutoutError::Kind::Status ? "Photoroom API error " + std::to_string(e.status) : e.text());
    throw dispatch::TextFailure("Cloud cutout failed: " + e.text());
  }
  // Only a PNG is stored: any other 2xx body (a proxy's page, say) would
  // otherwise be shown in place of every cut-out. It is recorded at the
  // original's size, the box it is shown in instead of the original.
  Expected<images::Dimensions> size = cloud::png_reply_size(*reply);
  if (!size) {
    log("invalid PNG reply: " + size.error());
    throw dispatch::TextFailure("Cloud cutout failed: invalid PNG reply: " + size.error());
  }

  images::NewImage row{sha256_hex(*reply), "image/png", *reply, original.width, original.height, {}};
  try {
    dispatch::write_at(ctx, project_path, [&](dispatch::Write& w) {
      row.created_at = w.now();
      images::insert_cutout(w.conn, row, hash, cloud::kMethod);
    }, dispatch::OtherFile::NoProjectOpen);
  } catch (const std::exception& e) {
    throw dispatch::TextFailure("store cloud cutout: " + failure_text(e));
  }
  try {
    dispatch::write_at(
        ctx, project_path, [&](dispatch::Write& w) { images::set_render_preference(w.conn, hash, "cutout"); },
        dispatch::OtherFile::NoProjectOpen);
  } catch (const std::exception& e) {
    log("stored; showing it not set: " + failure_text(e));
  }
  ctx.shell.emit("image:cutout-ready", Json{{"originalHash", hash}, {"cutoutHash", row.hash}});
  log("stored " + std::string(job::h8(row.hash)));
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"photo_suggest_state", photo_suggest_state},
    {"photo_suggest_skip", photo_suggest_skip},
    {"photo_suggest_note_seen", photo_suggest_note_seen},
    {"images_lone_product_check", images_lone_product_check},
    {"image_request_cloud_cutout", image_request_cloud_cutout},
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
