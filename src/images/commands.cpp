#include "images/commands.h"

#include <string>
#include <system_error>

#include "images/cutout/jobs.h"
#include "dispatch/data_url.h"
#include "dispatch/failure.h"
#include "dispatch/write.h"
#include "images/import.h"
#include "images/store.h"
#include "json/record.h"
#include "settings/settings.h"
#include "util/base64.h"
#include "util/bounded_files.h"
#include "util/files.h"
#include "util/number_text.h"

namespace mosk::images {

namespace {

// The open project's path. REQUIRES: the project lock is held (inside a
// read or write body), so it is the file the body works on.
std::string locked_project_path(dispatch::Ctx& ctx) { return ctx.states.app.value->path; }

// Stores the measured image and starts its cut-out job.
records::ImportedImage store_and_start(dispatch::Ctx& ctx, std::string_view bytes, std::string mime) {
  records::ImportedImage image = measure(bytes, std::move(mime));
  std::string project_path = dispatch::write(ctx, [&](dispatch::Write& w) {
    insert_image(w.conn, NewImage{image.hash, image.mime, bytes, image.width, image.height, w.now()});
    return locked_project_path(ctx);
  });
  // Also when the key was stored already: the job finds out what is left to do.
  cutout::start_cutout_job(ctx, image.hash, std::move(project_path));
  return image;
}

Json image_exists(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  return dispatch::read(ctx, [&](db::Connection& c) { return images::image_exists(c, hash); });
}

// The reply is built once: the data URL written straight after its prefix
// and moved into the reply (a picture can be 50 MB).
Json image_get(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  auto stored = dispatch::read(ctx, [&](db::Connection& c) { return images::image_get(c, hash); });
  if (!stored) return nullptr;
  std::string data_url = dispatch::data_url::make(
      stored->mime, std::string_view(reinterpret_cast<const char*>(stored->bytes.data()), stored->bytes.size()));
  stored->bytes = {};
  // The reply, in this order: hash, mime, width, height, data_url.
  Json out = Json::object();
  out["hash"] = std::move(stored->hash);
  out["mime"] = std::move(stored->mime);
  out["width"] = stored->width;
  out["height"] = stored->height;
  out["data_url"] = std::move(data_url);
  return out;
}

Json image_import(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto path = args.get_path("path");
  // Before the file is opened.
  auto mime = mime_from_extension(path.text());
  if (!mime) throw AppError::invalid("Unsupported image format");
  auto too_large = [](uint64_t n) {
    return AppError::invalid("Image is too large to import (" + megabytes_text(n) +
                             " MB). Please resize it below 50 MB first.");
  };
  // A FIFO, a device or a file past the limit is refused before its bytes
  // are read.
  auto bytes = read_file_capped(path.path(), kImportLimit);
  if (!bytes) {
    const ReadFailure& why = bytes.error();
    if (why.kind == ReadFailure::Kind::TooLarge) throw too_large(why.size);
    if (why.kind == ReadFailure::Kind::NotRegular) throw AppError::invalid(why.text());
    throw AppError::invalid("Cannot read image: " + why.text());
  }
  return json::to_value(store_and_start(ctx, *bytes, *mime));
}

Json image_import_from_data_url(const dispatch::Args& args, dispatch::Ctx& ctx) {
  namespace data_url = dispatch::data_url;
  auto url = args.get<std::string>("dataUrl");
  const auto parts = data_url::split(url, data_url::kPngImport);
  if (parts.media_type != "image/png") throw AppError::invalid(std::string(data_url::kPngImport.not_data_url));
  std::string bytes = data_url::decode(parts.payload, data_url::kPngImport);
  url = {};
  return json::to_value(store_and_start(ctx, bytes, "image/png"));
}

// Reads a file for the interface (a PDF page to render, say). Only regular
// files, and no more than an import may hold: a device or a huge file would
// otherwise be read whole into memory and then tripled as text.
Json file_read_as_base64(const dispatch::Args& args, dispatch::Ctx&) {
  auto path = args.get_path("path");
  auto too_large = [](uint64_t n) {
    return dispatch::TextFailure("File is too large to read (" + megabytes_text(n) + " MB). Limit is 50 MB.");
  };
  auto bytes = read_file_capped(path.path(), kImportLimit);
  if (!bytes) {
    if (bytes.error().kind == ReadFailure::Kind::TooLarge) throw too_large(bytes.error().size);
    throw dispatch::TextFailure(bytes.error().text());
  }
  return base64_encode(*bytes);
}

Json image_set_render_preference(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  auto preference = args.get<std::string>("preference");
  std::string project_path = dispatch::write(ctx, [&](dispatch::Write& w) {
    if (!set_render_preference(w.conn, hash, preference))
      throw AppError::invalid("render_preference must be 'auto', 'original' or 'cutout', got '" + preference + "'");
    w.emit("image:render-preference-changed", Json{{"hash", hash}, {"preference", preference}});
    return locked_project_path(ctx);
  });
  // The job finds out whether the image exists or has a cut-out already.
  if (preference == "cutout") cutout::start_cutout_job(ctx, hash, std::move(project_path));
  return nullptr;
}

Json image_render_info(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return render_info(c, hash); });
}

Json image_request_cutout(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  const bool auto_cutout = settings::get_bool(ctx.shell, "auto_cutout", true);
  std::string project_path;
  bool start = dispatch::read(ctx, [&](db::Connection& c) {
    project_path = locked_project_path(ctx);
    return should_request_cutout(c, hash, auto_cutout);
  });
  if (start) cutout::start_cutout_job(ctx, hash, std::move(project_path));
  return start;
}

Json image_cutout_for(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  auto ref = dispatch::read(ctx, [&](db::Connection& c) { return cutout_for(c, hash); });
  if (!ref) return nullptr;
  return json::to_value(*ref);
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"image_exists", image_exists},
    {"image_get", image_get},
    {"image_import", image_import},
    {"image_import_from_data_url", image_import_from_data_url},
    {"file_read_as_base64", file_read_as_base64},
    {"image_set_render_preference", image_set_render_preference},
    {"image_render_info", image_render_info},
    {"image_request_cutout", image_request_cutout},
    {"image_cutout_for", image_cutout_for},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::images
