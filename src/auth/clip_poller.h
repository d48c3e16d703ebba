#pragma once
// The cloud clip poller: a thread of the program that brings the clips the
// browser extension left in the hosted backend's queue into the signed-in
// user's library as pins, and the session the clip requests renew through.
//
// One poll is a function of its own (poll_cloud_clips_once); the thread
// only repeats it with a back-off, and is woken and joined when the program
// ends (stop_clip_poller), so it never touches states being torn down.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "clip_cloud/renewal.h"
#include "json/value.h"
#include "platform/shell.h"
#include "records/clips.h"
#include "state/states.h"
#include "util/curl_easy.h"

namespace mosk::auth {

// The clip requests' token and renewal: the stored access token and
// refresh_session (which may send "mosk:auth-changed" through `shell`).
clip_cloud::Session clip_session(platform::Shell& shell);

enum class PollResult : uint8_t {
  Skipped = 0,  // nothing fetched: signed out, no library, the request failed or its answer was unreadable
  Empty = 1,    // the queue answered with no clip
  Clips = 2,    // the queue answered with at least one clip
};

// The total of a "Content-Range" header ("0-2/5" -> 5): the text after its
// last '/' (the whole value without one) read as an unsigned decimal; none
// when the header is missing or that text is no such number ('*', or a
// total beyond 64 bits).
std::optional<uint64_t> content_range_total(const http::Headers& headers);

// "Clipboard inbox is full — N older clip(s) waiting. Dismiss some pins to make room."
std::string inbox_full_message(uint64_t waiting);

// The pin's data: exactly forty members, each the clip's value or null.
Json cloud_clip_pin_data(const records::CloudClip& clip);

// Removes the clip's queue row under one renewal; a failure is logged
// "[clip-poller] delete ID: TEXT" and the row is removed by a later poll.
void clear_capture_row(platform::Shell& shell, std::string_view clip_id);

// One poll: back-fill the pins' main images, fetch the oldest pending clips,
// clear the finished rows once (`done_rows` set when that succeeded), warn
// when more are waiting, save each new clip as a pin with its images and
// remove its row. The clips belong to the session the poll began in: once
// that session has ended (a sign-out while the fetch was out), none is
// stored anywhere, and their rows stay queued for their account.
PollResult poll_cloud_clips_once(state::LibraryState& library, platform::Shell& shell, bool& done_rows);

// The waits between polls: `normal`, and `idle` once ten polls in a row
// found the queue empty.
struct PollIntervals {
  std::chrono::seconds normal{30};
  std::chrono::seconds idle{120};
};
// MOSK_CLIP_POLL_INTERVAL_S (a whole number of seconds above 0; a test seam
// for runs of the whole program) as `normal` and four times it as `idle`;
// else 30 s and 120 s.
PollIntervals poll_intervals_from_environment();

// The back-off: consecutive empty polls (saturating), reset by a poll that
// brought clips, unchanged by a skipped one.
struct PollBackoff {
  uint32_t empty_polls = 0;
  std::chrono::seconds after(PollResult result, const PollIntervals& intervals);
};

// The loop of polls and waits on a thread of its own.
class ClipPoller {
 public:
  // One poll; its done-rows flag is the poller's, kept across polls.
  using Poll = std::function<PollResult(bool& done_rows)>;
  // Waits the interval; false when the poller is to end. Tests inject one
  // that records the waits; without one the poller waits on its stop signal.
  using Wait = std::function<bool(std::chrono::seconds)>;

  explicit ClipPoller(Poll poll, PollIntervals intervals = {}, Wait wait = {});
  ~ClipPoller();  // stops
  ClipPoller(const ClipPoller&) = delete;
  ClipPoller& operator=(const ClipPoller&) = delete;

  // Starts the thread, named "mosk-clip-poller" (as much as the system keeps);
  // std::system_error when the thread cannot be created.
  void start();
  // Wakes the thread from its wait and joins it; a poll under way finishes
  // first. Safe to call twice.
  void stop();
  // The loop itself, on the calling thread, until the wait says to end.
  void run();

 private:
  bool wait_or_stop(std::chrono::seconds interval);

  Poll poll_;
  PollIntervals intervals_;
  Wait wait_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // REQUIRES: mutex_
  std::thread thread_;
};

// The program's poller: started by the setup hook after the local inbox is
// open; "spawn clip poller thread" (std::runtime_error) when its thread
// cannot be created. A second call ends the first poller before starting.
void spawn_clip_poller(state::AppStates& states, platform::Shell& shell);
// Ends the program's poller, if one runs; before the states go away.
void stop_clip_poller();

}  // namespace mosk::auth
