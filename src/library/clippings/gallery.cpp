/*
 * Runs each address through three steps, download, copy and attach, each with its own error
 * handling so that a failure ends only that address. The hash returned by the download is what
 * links the steps: the copy looks the image up by it and the attach stores it.
 */
#include "library/clippings/gallery.h"

#include <algorithm>
#include <optional>

#include "alternatives/media/gallery.h"
#include "dispatch/pinned_write.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "library/clippings/clippings.h"
#include "library/clippings/images.h"
#include "library/user_library.h"
#include "util/log.h"

namespace mosk::library::clippings {

namespace {

// The open project's path when the call starts; none when no project is
// open, and then every copy step fails (and is logged) while the downloads
// still land in the library.
std::optional<std::string> open_project(dispatch::Ctx& ctx) {
  try {
    return dispatch::open_project_path(ctx);
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::NoProjectOpen) return std::nullopt;
    throw;
  }
}

}  // namespace

uint32_t attach_to_alternative(dispatch::Ctx& ctx, const std::string& alt_id, const std::vector<std::string>& urls,
                               int32_t start) {
  // Taken once before the first download, so later steps name this file.
  const std::optional<std::string> project = open_project(ctx);
  // The first test keeps the budget from going negative, and max stops a negative start from
  // raising it above kGallerySize.
  const int64_t budget = start > kGallerySize ? 0 : kGallerySize - std::max(start, 0);
  constexpr std::string_view kTag = "gallery";
  uint32_t attached = 0;
  // `i` counts addresses tried, not images attached, so a failure leaves a gap: with start 2 and
  // the second of three addresses failing, the positions used are 2 and 4.
  for (int64_t i = 0; i < budget && i < static_cast<int64_t>(urls.size()); ++i) {
    const std::string& url = urls[i];
    std::optional<std::string> hash;
    try {
      hash = download_to_library(ctx.states.library, url, ctx.clock);
    } catch (const std::exception& e) {
      log_line(kTag, "library error for " + url + ": " + message_of(e));
      continue;
    }
    if (!hash) {
      log_line(kTag, "download failed for " + url + " \u2014 skipping");
      continue;
    }
    try {
      // Thrown inside the try so that a missing project is logged like any other copy failure.
      if (!project) throw AppError::no_project_open();
      if (!copy_gallery_image(ctx, *project, *hash)) {
        log_line(kTag, "image " + *hash + " not in library after download \u2014 skipping");
        continue;
      }
    } catch (const std::exception& e) {
      log_line(kTag, "copy to project failed for " + *hash + ": " + message_of(e));
      continue;
    }
    try {
      dispatch::write_at(ctx, *project, [&](dispatch::Write& w) {
        alt_metadata::insert_alt_image(w.conn, alt_id, *hash, static_cast<int32_t>(start + i), url, w.now());
      });
      // Reached only when the write returned without throwing.
      ++attached;
    } catch (const std::exception& e) {
      log_line(kTag, "attach_image failed for " + *hash + ": " + message_of(e));
    }
  }
  return attached;
}

}  // namespace mosk::library::clippings
