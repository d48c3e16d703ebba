/*
 * Moves queued cloud clips into the open library as pins, on one background thread. Each poll
 * notes the session generation, fetches the pending clips with a renewable token, saves them one
 * by one and deletes a clip's queue row only once its pin exists, so an interrupted poll repeats
 * work instead of losing a clip. The generation is compared again before each clip and each image
 * step, because a sign-out can happen at any point of a poll. The loop feeds each result to a
 * back-off that picks the next wait, and a mutex-guarded stop flag with a condition variable ends
 * it early. The program's single poller sits in a static slot with its own mutex.
 */
#include "auth/clip_poller.h"


#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "auth/session.h"
#include "error/app_error.h"
#include "library/clippings/images.h"
#include "library/clippings/clippings.h"
#include "library/user_library.h"
#include "util/env.h"
#include "util/log.h"
#include "util/thread_name.h"
#include "util/unsigned_text.h"

namespace mosk::auth {
namespace {

constexpr std::string_view kTag = "clip-poller";
constexpr uint32_t kIdleAfter = 10;  // empty polls in a row before the idle wait

std::string renewal_failure(const Expected<void, std::string>& done) { return done ? std::string() : done.error(); }

// An absent optional becomes an explicit JSON null, so the key is still written and the pin data
// keeps the same members for each clip.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// True while the session the poll fetched for is still the signed-in one.
bool still_in_session(uint64_t generation) { return session_generation() == generation; }

// Saving one clip; false when no library is open at all, or when the
// session the clips were fetched for has ended (the rest wait for a later
// poll: their rows stay queued for their account). `saved` is set when a
// new pin was made.
bool save_clip(state::LibraryState& library, platform::Shell& shell, const records::CloudClip& clip,
               uint64_t generation, bool& saved) {
  // False tells the caller to stop the whole batch, while true means go on to the next clip, even
  // if this one could not be saved.
  if (!still_in_session(generation)) return false;
  bool exists = false;
  try {
    exists = library::clippings::exists_for_cloud_clip(library, clip.id);
  } catch (const std::exception&) {
    exists = false;  // an unanswered check saves the clip as new
  }
  if (exists) {
    // The pin is there but its row is still queued, as when an earlier poll saved the clip and
    // then failed to delete the row. Only the deletion is repeated, and `saved` stays false so
    // that no update event is sent for an old pin.
    clear_capture_row(shell, clip.id);
    return true;
  }
  const Json data = cloud_clip_pin_data(clip);
  const std::optional<std::string> main_image = clip.pin_image_url();
  std::string pin_id;
  try {
    // Under the session's lock: a sign-out closes the user's library under
    // it, and an insert after that would land in the local inbox, which the
    // next account to sign in takes over.
    if (!in_session(generation, [&] {
          pin_id = library::clippings::insert_cloud_clip(library, clip.id, clip.url, clip.name, main_image, data);
        }))
      return false;
  } catch (const AppError& e) {
    // Without an open library the remaining clips would fail the same way, so the batch ends here
    // without a status message for each of them.
    if (e.kind() == AppError::Kind::NoProjectOpen) return false;
    library::clippings::emit_clips_status(shell, "error", "Clipboard: couldn't save a clip (" + e.message() + ")");
    return true;
  } catch (const std::exception& e) {
    library::clippings::emit_clips_status(shell, "error",
                                          "Clipboard: couldn't save a clip (" + library::message_of(e) + ")");
    // The row is left in the queue, so the clip is tried again by a later poll, and the clips
    // after it still get their turn now.
    return true;
  }
  // The pin is in its account's library; its images follow while that
  // session lasts, and a later poll of that account finds the pin.
  if (main_image && still_in_session(generation)) {
    // Image trouble in this block is logged or recorded and never undoes the pin: control goes on
    // to the row's deletion, and the clip is not fetched a second time for its picture.
    try {
      if (auto hash = library::clippings::download_to_library(library, *main_image)) {
        // The hash and the gallery entry are written in separate steps, so a failure to set the
        // hash still lets the image be attached at position 0.
        try {
          library::clippings::set_image_hash(library, *hash, pin_id);
        } catch (const std::exception& e) {
          log_line(kTag, "set_pin_image_hash " + pin_id + ": " + library::message_of(e));
        }
        try {
          library::clippings::attach_image(library, pin_id, *hash, 0, *main_image);
        } catch (const std::exception&) {
          // the gallery row is a convenience; the pin has its image already
        }
      } else {
        try {
          library::clippings::record_image_failure(library, pin_id);
        } catch (const std::exception&) {
          // the back-fill tries the pin again
        }
      }
    } catch (const std::exception& e) {
      log_line(kTag, "image download DB error " + pin_id + ": " + library::message_of(e));
    }
  }
  // Index 0 is passed over and empty addresses are dropped: {a, "", c} leaves {c}. The gallery is
  // numbered from 1 because the main image was attached at 0. A list with no entry or one entry
  // leaves nothing to download.
  if (clip.images && still_in_session(generation)) {
    std::vector<std::string> gallery;
    for (size_t i = 1; i < clip.images->size(); ++i)
      if (!(*clip.images)[i].empty()) gallery.push_back((*clip.images)[i]);
    if (!gallery.empty()) library::clippings::download_gallery(library, pin_id, gallery, 1);
  }
  // Comes after the insert on purpose. If the program ends before this line, the row is still
  // queued and the next poll finds the existing pin by the clip's id.
  clear_capture_row(shell, clip.id);
  saved = true;
  return true;
}

}  // namespace

// The returned session holds `shell` by reference, so it must not outlive it. The token is read
// anew at each call instead of being stored, which lets a request see one that was renewed
// elsewhere.
clip_cloud::Session clip_session(platform::Shell& shell) {
  return clip_cloud::Session{
      [] { return get_access_token(); },
      [&shell](const std::string& sent_with) {
        // `sent_with` is the token the request went out with, handed on so that the refresh knows
        // which token was turned down.
        RefreshOutcome renewed = refresh_session(shell, sent_with);
        switch (renewed.kind) {
          case RefreshOutcome::Kind::Refreshed:
            return clip_cloud::Renewal{clip_cloud::Renewal::Kind::Refreshed, std::move(renewed.access_token)};
          case RefreshOutcome::Kind::SignedOut:
            return clip_cloud::Renewal{clip_cloud::Renewal::Kind::SignedOut};
          case RefreshOutcome::Kind::Transient:
            // Leaves the switch for the shared return below, which reports the renewal as
            // transient and not as a sign-out.
            break;
        }
        return clip_cloud::Renewal{clip_cloud::Renewal::Kind::Transient};
      }};
}

std::optional<uint64_t> content_range_total(const http::Headers& headers) {
  std::optional<std::string_view> value = http::header_value(headers, "Content-Range");
  if (!value) return std::nullopt;
  // For "0-2/5" the last slash is at index 3, so four characters are dropped and "5" is parsed.
  // Without a slash the whole value goes to the parser.
  if (const size_t slash = value->rfind('/'); slash != std::string_view::npos) value->remove_prefix(slash + 1);
  return parse_decimal_u64(*value);
}

std::string inbox_full_message(uint64_t waiting) {
  return "Clipboard inbox is full \u2014 " + std::to_string(waiting) + " older clip" + (waiting == 1 ? "" : "s") +
         " waiting. Dismiss some pins to make room.";
}

Json cloud_clip_pin_data(const records::CloudClip& c) {
  // The clip's address is stored under two keys, "url" and "source_url", and "color" and "colour"
  // are separate fields of the clip, each copied from its own source.
  return Json{{"url", or_null(c.url)},
              {"source_url", or_null(c.url)},
              {"sku", or_null(c.sku)},
              {"supplier", or_null(c.supplier)},
              {"price", or_null(c.price)},
              {"currency", or_null(c.currency)},
              {"dims", or_null(c.dims)},
              {"dims_unit", or_null(c.dims_unit)},
              {"width_mm", or_null(c.width_mm)},
              {"height_mm", or_null(c.height_mm)},
              {"depth_mm", or_null(c.depth_mm)},
              {"thickness_mm", or_null(c.thickness_mm)},
              {"diameter_mm", or_null(c.diameter_mm)},
              {"weight_kg", or_null(c.weight_kg)},
              {"coverage_per_unit", or_null(c.coverage_per_unit)},
              {"coverage_unit", or_null(c.coverage_unit)},
              {"material", or_null(c.material)},
              {"finish", or_null(c.finish)},
              {"color", or_null(c.color)},
              {"colour", or_null(c.colour)},
              {"collection", or_null(c.collection)},
              {"description", or_null(c.description)},
              {"country_of_origin", or_null(c.country_of_origin)},
              {"lead_time", or_null(c.lead_time)},
              {"epd_url", or_null(c.epd_url)},
              {"epd_number", or_null(c.epd_number)},
              {"gwp_kg_co2", or_null(c.gwp_kg_co2)},
              {"recycled_content_pct", or_null(c.recycled_content_pct)},
              {"certifications", or_null(c.certifications)},
              {"pdf_urls", or_null(c.pdf_urls)},
              {"note", or_null(c.note)},
              {"location", or_null(c.location)},
              {"images", or_null(c.images)},
              {"images_found", or_null(c.images_found)},
              {"image_picked", or_null(c.image_picked)},
              {"price_includes_vat", or_null(c.price_includes_vat)},
              {"tags", or_null(c.tags)},
              {"source", or_null(c.source)},
              {"created_at", or_null(c.created_at)},
              {"raw_spec_data", or_null(c.raw_spec_data)}};
}

void clear_capture_row(platform::Shell& shell, std::string_view clip_id) {
  // Builds a session of its own, so that callers need only a shell. The failure is logged and not
  // returned, since a row left behind is recognised by the exists check of a later poll.
  auto done = clip_cloud::delete_capture_row(clip_session(shell), clip_id);
  if (!done) log_line(kTag, "delete " + std::string(clip_id) + ": " + renewal_failure(done));
}

PollResult poll_cloud_clips_once(state::LibraryState& library, platform::Shell& shell, bool& done_rows) {
  // Before the token: what this poll fetches belongs to this session, and a
  // sign-out from here on shows as a new generation.
  const uint64_t generation = session_generation();
  if (!get_access_token()) return PollResult::Skipped;
  if (!library::is_open(library)) return PollResult::Skipped;
  try {
    // Runs ahead of the fetch, so pins that lack their main image are repaired even when the
    // request then fails. An error here is logged and the poll goes on.
    if (const int64_t filled = library::clippings::backfill_main_images(library); filled > 0) {
      log_line(kTag, "backfilled image_hash for " + std::to_string(filled) + " pin(s)");
      shell.emit("pins:updated", nullptr);
    }
  } catch (const std::exception& e) {
    log_line(kTag, "backfill error: " + library::message_of(e));
  }

  const clip_cloud::Session session = clip_session(shell);
  // The request is passed as a function of the token so that it can be sent again with a renewed
  // one.
  auto fetched = clip_cloud::with_one_renewal<http::Reply>(
      session, [](std::string_view token) { return clip_cloud::get_pending_clips(token); });
  if (!fetched) {
    log_line(kTag, "fetch: " + fetched.error());
    return PollResult::Skipped;
  }
  std::vector<records::CloudClip> clips;
  try {
    clips = records::read_cloud_clips(fetched->body);
  } catch (const std::exception& e) {
    library::clippings::emit_clips_status(
        shell, "error", std::string("Clipboard sync: couldn't read server response (") + e.what() + ")");
    return PollResult::Skipped;
  }
  // Without a usable total the number of clips received stands in, which makes the two equal and
  // keeps the inbox warning below from being sent.
  const uint64_t total = content_range_total(fetched->headers).value_or(clips.size());

  // The flag belongs to the caller and is set only on success, so a failed clean-up is tried again
  // at the next poll and does not hold up the clips of this one.
  if (!done_rows) {
    auto cleared = clip_cloud::with_one_renewal<void>(
        session, [](std::string_view token) { return clip_cloud::delete_done_rows(token); });
    if (cleared)
      done_rows = true;
    else
      log_line(kTag, "clear done rows: " + cleared.error());
  }
  // The comparison also guards the unsigned subtraction, which would wrap if the total were the
  // smaller. A total of 12 with 5 clips received reports 7 waiting.
  if (total > clips.size())
    library::clippings::emit_clips_status(shell, "warning", inbox_full_message(total - clips.size()));
  if (clips.empty()) return PollResult::Empty;

  bool any_saved = false;
  size_t handled = 0;
  for (const records::CloudClip& clip : clips) {
    bool saved = false;
    if (!save_clip(library, shell, clip, generation, saved)) break;
    ++handled;
    any_saved = any_saved || saved;
  }
  // The loop also stops early when no library is open, so the session is checked again to log only
  // the sign-out case. With three clips and a sign-out after the first, `handled` is 1 and two are
  // reported as queued.
  if (handled < clips.size() && !still_in_session(generation))
    log_line(kTag, "signed out meanwhile; " + std::to_string(clips.size() - handled) +
                       " clip(s) stay queued for their account");
  if (any_saved) shell.emit("pins:updated", nullptr);
  // Returned even if no pin was made: a queue that had clips counts as activity and resets the
  // back-off.
  return PollResult::Clips;
}

PollIntervals poll_intervals_from_environment() {
  PollIntervals intervals;
  const std::optional<std::string> text = env_text("MOSK_CLIP_POLL_INTERVAL_S");
  if (!text) return intervals;
  const std::optional<uint64_t> seconds = parse_decimal_u64(*text);
  // Zero is refused because the loop would then poll without pause. The upper limit is one day, so
  // four times the value cannot overflow. A setting of 5 gives waits of 5 s and 20 s.
  if (!seconds || *seconds == 0 || *seconds > 86'400) {
    log_line(kTag, "MOSK_CLIP_POLL_INTERVAL_S is no whole number of seconds from 1 to 86400; polling every 30 s");
    return intervals;
  }
  intervals.normal = std::chrono::seconds(*seconds);
  intervals.idle = std::chrono::seconds(*seconds * 4);
  return intervals;
}

std::chrono::seconds PollBackoff::after(PollResult result, const PollIntervals& intervals) {
  if (result == PollResult::Clips) empty_polls = 0;
  // The count stops at its maximum instead of wrapping to 0, which would bring back the short
  // wait. The tenth empty poll in a row is the first to get the idle wait, and a skipped poll
  // after it keeps that wait.
  if (result == PollResult::Empty && empty_polls < UINT32_MAX) ++empty_polls;
  return empty_polls >= kIdleAfter ? intervals.idle : intervals.normal;
}

ClipPoller::ClipPoller(Poll poll, PollIntervals intervals, Wait wait)
    : poll_(std::move(poll)), intervals_(intervals), wait_(std::move(wait)) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined before
// the members it uses go away.
ClipPoller::~ClipPoller() { stop(); }

void ClipPoller::start() {
  thread_ = std::thread([this] {
    name_this_thread("mosk-clip-poller");
    run();
  });
}

void ClipPoller::stop() {
  {
    // The flag is set under the mutex the waiting thread holds while it tests it, so the stop
    // cannot slip in between that test and the sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // After the first join the thread is no longer joinable, which makes a second call, such as the
  // destructor's, pass through.
  if (thread_.joinable()) thread_.join();
}

bool ClipPoller::wait_or_stop(std::chrono::seconds interval) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping as well as after each wake-up, so a stop signalled
  // earlier ends the wait at once and a spurious wake-up does not. The result is true when the
  // full interval passed without a stop.
  return !wake_.wait_for(lock, interval, [this] { return stopping_; });
}

void ClipPoller::run() {
  // Lives as long as the loop, so the finished rows are cleared once per run and again after a
  // restart.
  bool done_rows = false;
  PollBackoff backoff;
  for (;;) {
    {
      // Catches a stop that came during an injected wait, which does not watch the flag. The lock
      // is released before the poll, so stop() can set the flag while a request is out.
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // Stays Skipped when the poll throws, so a failure neither resets nor raises the count of
    // empty polls.
    PollResult result = PollResult::Skipped;
    try {
      result = poll_(done_rows);
    } catch (const std::exception& e) {
      log_line(kTag, std::string("poll failed: ") + e.what());  // no failure ends the poller
    }
    const std::chrono::seconds interval = backoff.after(result, intervals_);
    if (!(wait_ ? wait_(interval) : wait_or_stop(interval))) return;
  }
}

namespace {

std::mutex& program_poller_mutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<ClipPoller>& program_poller() {  // REQUIRES: program_poller_mutex()
  static std::unique_ptr<ClipPoller> p;
  return p;
}

}  // namespace

void spawn_clip_poller(state::AppStates& states, platform::Shell& shell) {
  std::lock_guard lock(program_poller_mutex());
  // Joins the earlier thread before the new one starts, so two pollers never work on the queue at
  // the same time. This can take as long as the poll under way.
  if (program_poller()) program_poller()->stop();
  auto poller = std::make_unique<ClipPoller>(
      [&library = states.library, &shell](bool& done_rows) {
        return poll_cloud_clips_once(library, shell, done_rows);
      },
      poll_intervals_from_environment());
  try {
    poller->start();
  } catch (const std::system_error& e) {
    log_line(kTag, std::string("spawn clip poller thread: ") + e.what());
    throw std::runtime_error("spawn clip poller thread");
  }
  // Only the pointer moves. The ClipPoller stays where it is, which matters because its running
  // thread holds `this`. If the start failed, this line is not reached and the slot keeps what it
  // had.
  program_poller() = std::move(poller);
}

void stop_clip_poller() {
  std::unique_ptr<ClipPoller> poller;
  {
    std::lock_guard lock(program_poller_mutex());
    // Taken out under the lock but stopped outside it, so the mutex is not held while a long poll
    // finishes. A second call finds the slot empty and does nothing.
    poller = std::move(program_poller());
  }
  if (poller) poller->stop();
}

}  // namespace mosk::auth
