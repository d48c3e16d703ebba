// The cloud clip poller: one poll against the fake backend (the queue, its
// total, unreadable answers), saving clips as pins with their images, the
// back-off and the thread's end, and the queue clean-up after a consume.
#include "auth/clip_poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "auth/session.h"
#include "images/codec.h"
#include "library/clippings/clippings.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "platform/keychain.h"
#include "support/account_fixture.h"
#include "support/harness.h"
#include "support/thread_names.h"

namespace mosk::testing {
namespace auth_clip_poller_test {

using namespace std::chrono_literals;
using auth::PollResult;

// The tests script and count requests by this whole target, so it has to match what the poller
// sends character for character. The limit of 50 is why an answer can hold fewer rows than the
// total in its Content-Range.
const std::string kPending = "/rest/v1/capture_queue?select=*&status=eq.pending&order=created_at.asc&limit=50";
// One DELETE by status covers the finished rows together, unlike row_target, which names a single
// row.
const std::string kDoneRows = "/rest/v1/capture_queue?status=eq.done";

std::string row_target(const std::string& id) { return "/rest/v1/capture_queue?id=eq." + id; }
// Pads n to twelve digits, so clip_id(7) ends in 000000000007. The text is 24 + 12 = 36
// characters, which with the closing zero fits the 40 bytes of buf.
std::string clip_id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
  return buf;
}

// Builds a 4 by 4 picture of one grey shade: 16 pixels of 4 bytes, 64 in all. Different shades
// give the scripted images different content.
std::string png_bytes(uint8_t shade) {
  std::vector<uint8_t> px(4 * 4 * 4, shade);
  // Every fourth byte from index 3 is alpha; 255 makes the picture opaque whatever the shade.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  auto bytes = images::encode_png_rgba(px.data(), 4, 4, images::PngEffort::Fast);
  return {bytes.begin(), bytes.end()};
}

// Gives each test an active library and a stored session for the same account, "u1". A poll needs
// both, as SkippedPollsFetchNothing shows by taking away one at a time.
class CloudClipPoll : public AccountTest, public Harness {
 protected:
  void SetUp() override {
    use_file_store();
    ::testing::internal::CaptureStderr();
    library::activate_user_library(states().library, shell(), "u1");
    ::testing::internal::GetCapturedStderr();
    supabase::TokenPair pair = backend_.issue_session("u1");
    ASSERT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
    uint8_t shade = 10;
    // The shade grows before each use, so the five images get 50, 90, 130, 170 and 210. A seventh
    // name would pass 255 and wrap.
    for (const char* name : {"a", "b", "c", "x", "y"})
      backend_.script("GET", std::string("/img/") + name,
                      {ScriptedReply{200, {{"Content-Type", "image/png"}}, png_bytes(shade += 40)}});
    // Drops the events of the set-up, so that a test sees just those it caused.
    take_events();
  }
  // Background work uses the library and the fake backend, so it has to finish before the fixture
  // is taken down.
  void TearDown() override { dispatcher().background().wait_idle(); }

  std::string image(const std::string& name) const { return backend_.base_url() + "/img/" + name; }
  // Scripts the answer to the next fetch of pending rows. With no range the Content-Range header
  // is left out altogether, which is a different case from a header whose total is "*".
  void queue(const Json& body, std::optional<std::string> range) {
    ScriptedReply reply{200, {{"Content-Type", "application/json"}}, body.dump()};
    if (range) reply.headers.push_back({"Content-Range", *range});
    backend_.script("GET", kPending, {reply});
  }
  // Runs one poll on the test's own thread. done_rows_ goes in by reference and carries over to
  // the next poll of the same test, while log_ is replaced and holds the stderr of the latest
  // poll.
  PollResult poll() {
    ::testing::internal::CaptureStderr();
    PollResult r = auth::poll_cloud_clips_once(states().library, shell(), done_rows_);
    log_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  // Counts every row of the pins table, with no filter, so tests that start with pins compare a
  // count from before with one from after.
  int64_t pin_count() {
    return library::with_user_library(states().library,
                                      [](db::Connection& c) { return c.query_int("SELECT COUNT(*) FROM pins"); });
  }
  // Looks up the local id by the cloud id, then takes the full record from the open pins, so a pin
  // that exists but is not open counts as missing too. The failure does not stop the test: the
  // caller goes on with a blank pin.
  records::Pin pin_of(const std::string& cloud_id) {
    const std::string id = library::with_user_library(states().library, [&](db::Connection& c) {
      return c.query_text("SELECT id FROM pins WHERE cloud_clip_id = ?1", cloud_id);
    });
    for (const records::Pin& p : library::with_user_library(states().library, library::clippings::list_open))
      if (p.id == id) return p;
    ADD_FAILURE() << "no pin for " << cloud_id;
    return {};
  }
  std::vector<records::PinImage> gallery(const std::string& pin_id) {
    return library::with_user_library(states().library,
                                      [&](db::Connection& c) { return library::clippings::list_gallery(c, pin_id); });
  }
  // Filters without clearing, so the result covers everything since the last take_events().
  std::vector<Emitted> named(const std::string& event) {
    std::vector<Emitted> out;
    for (const Emitted& e : events())
      if (e.event == event) out.push_back(e);
    return out;
  }

  // GoogleTest makes a new fixture object for each test, so each one starts with the finished rows
  // not yet cleared.
  bool done_rows_ = false;
  std::string log_;
};

// The cases share one library, so each uses clip ids of its own: a repeated id would already be
// pinned and add no pin.
TEST_F(CloudClipPoll, OnePollAsATable) {
  struct Case {
    std::string name;
    Json body;
    std::optional<std::string> range;
    PollResult result;
    int64_t new_pins;
    // A status without a "message" is checked by its kind and the fixed start of the text, since
    // the rest carries the details of the error.
    std::optional<Json> status;  // the one "clips:status" sent, if any
  };
  auto clips = [](int first, int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i) a.push_back(Json{{"id", clip_id(first + i)}, {"name", "Chair"}});
    return a;
  };
  // The number in the warning is the total less the rows sent: 5 - 3 = 2, and 2 - 1 = 1 with
  // "clip" in the singular. When the total is unknown, missing or 2^64, the clips are still saved
  // and no warning is sent. A body of the wrong shape fails the whole poll, with no pin and no row
  // removed.
  const std::vector<Case> cases = {
      {"five waiting, three sent", clips(1, 3), "0-2/5", PollResult::Clips, 3,
       Json{{"kind", "warning"},
            {"message", "Clipboard inbox is full \u2014 2 older clips waiting. Dismiss some pins to make room."}}},
      {"one more waiting", clips(10, 1), "0-0/2", PollResult::Clips, 1,
       Json{{"kind", "warning"},
            {"message", "Clipboard inbox is full \u2014 1 older clip waiting. Dismiss some pins to make room."}}},
      {"empty queue", Json::array(), "*/0", PollResult::Empty, 0, std::nullopt},
      {"unknown total", clips(20, 1), "0-0/*", PollResult::Clips, 1, std::nullopt},
      {"no header", clips(30, 1), std::nullopt, PollResult::Clips, 1, std::nullopt},
      {"total past 64 bits", clips(40, 1), "0-0/18446744073709551616", PollResult::Clips, 1, std::nullopt},
      {"object body", Json{{"id", clip_id(50)}}, "0-0/1", PollResult::Skipped, 0, Json{{"kind", "error"}}},
      {"images a number", Json::array({Json{{"id", clip_id(51)}, {"images", 3}}}), "0-0/1", PollResult::Skipped, 0,
       Json{{"kind", "error"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    take_events();
    queue(c.body, c.range);
    // Holds the number of requests of any kind so far; the loop below starts there to see just
    // this case's requests.
    const size_t deletes_before = backend_.requests().size();
    const int64_t pins_before = pin_count();
    EXPECT_EQ(poll(), c.result) << log_;
    EXPECT_EQ(pin_count() - pins_before, c.new_pins);
    size_t row_deletes = 0;
    const auto requests = backend_.requests();
    // The prefix with "id=eq." leaves out the bulk removal of finished rows, which a poll may send
    // as well.
    for (size_t i = deletes_before; i < requests.size(); ++i)
      if (requests[i].method == "DELETE" && requests[i].target.starts_with("/rest/v1/capture_queue?id=eq."))
        ++row_deletes;
    // One row removed for each pin saved. A skipped poll removes none, so its rows stay in the
    // queue.
    EXPECT_EQ(row_deletes, static_cast<size_t>(c.new_pins));
    // The event is sent once per poll, not once per pin: three clips still give one.
    EXPECT_EQ(named("pins:updated").size(), c.new_pins > 0 ? 1u : 0u);
    const auto statuses = named("clips:status");
    if (!c.status) {
      EXPECT_TRUE(statuses.empty());
      continue;
    }
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].payload["kind"], (*c.status)["kind"]);
    if (c.status->contains("message")) {
      EXPECT_EQ(statuses[0].payload, *c.status);
    } else {
      EXPECT_TRUE(statuses[0].payload["message"].get<std::string>().starts_with(
          "Clipboard sync: couldn't read server response ("));
    }
  }
}

// The largest 64-bit value is still a total and one more is no total. Wrapping would turn
// 18446744073709551616 into 0 and give a wrong count of waiting clips. A value without a slash is
// read whole, and one leading plus is accepted, but a sign alone, a minus, a trailing space or hex
// is refused.
TEST_F(CloudClipPoll, TheTotalIsReadWithoutWrapping) {
  auto total = [](const std::string& value) { return auth::content_range_total({{"content-range", value}}); };
  EXPECT_EQ(total("0-49/120"), 120u);
  EXPECT_EQ(total("+7"), 7u);
  EXPECT_EQ(total("0-0/18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(total("0-0/18446744073709551616"), std::nullopt);
  EXPECT_EQ(total("0-0/99999999999999999999999"), std::nullopt);
  for (const std::string bad : {"*/*", "0-0/", "0-0/+", "0-0/-1", "0-0/1 ", "0-0/0x10"})
    EXPECT_EQ(total(bad), std::nullopt) << bad;
  EXPECT_EQ(auth::content_range_total({}), std::nullopt);
}

TEST_F(CloudClipPoll, SkippedPollsFetchNothing) {
  platform::keychain_delete(platform::keys::kAccessToken);
  EXPECT_EQ(poll(), PollResult::Skipped);
  EXPECT_NE(log_.find("[get_access_token] no token found in keychain"), std::string::npos);
  // Not even the removal of finished rows is sent without a token.
  EXPECT_TRUE(backend_.requests().empty());

  // The session is put back so that the missing library is the sole reason for the second skip.
  supabase::TokenPair pair = backend_.issue_session("u1");
  ASSERT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
  states().library.user_library.value.reset();  // signed out of the library
  EXPECT_EQ(poll(), PollResult::Skipped);
  EXPECT_TRUE(backend_.requests().empty());
}

// The first poll gets the 500 and leaves the flag false, the second gets the 204 and sets it, and
// the third sends no DELETE: two requests for three polls. The failed removal does not change the
// poll's own result.
TEST_F(CloudClipPoll, FinishedRowsAreClearedOnceWhenThatSucceeds) {
  backend_.script("DELETE", kDoneRows, {ScriptedReply{500, {}, "busy"}, ScriptedReply{204}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(), PollResult::Empty);
  EXPECT_EQ(backend_.count("DELETE", kDoneRows), 2u);
  EXPECT_TRUE(done_rows_);

  backend_.script("GET", kPending, {ScriptedReply{503, {}, "down"}});
  EXPECT_EQ(poll(), PollResult::Skipped);
  EXPECT_NE(log_.find("[clip-poller] fetch: 503: down"), std::string::npos) << log_;
}

TEST_F(CloudClipPoll, SavingClips) {
  const std::string pinned = clip_id(1);
  library::clippings::insert_cloud_clip(states().library, pinned, std::nullopt, "Old", std::nullopt, Json::object());
  // Five rows for five paths: already pinned, no main image, a main image plus a list, nothing but
  // an id, and mixed field names. The double braces of "tags" make the object {"a": 1}, not an
  // array.
  queue(Json::array({
            Json{{"id", pinned}, {"name", "Again"}},
            Json{{"id", clip_id(2)}, {"imageUrl", ""}, {"images", {"", image("b"), "", image("c")}}},
            Json{{"id", clip_id(3)}, {"imageUrl", image("a")}, {"images", {image("x"), image("y")}}},
            Json{{"id", clip_id(4)}},
            Json{{"id", clip_id(5)}, {"sourceUrl", "https://shop/s"}, {"name", "Lamp"}, {"widthMm", 120.5},
                 {"images_found", 4}, {"imagePicked", true}, {"tags", {{"a", 1}}}},
        }),
        "0-4/5");
  ASSERT_EQ(poll(), PollResult::Clips) << log_;

  // Already pinned: no second pin, its row removed all the same.
  EXPECT_EQ(pin_of(pinned).title, "Old");
  EXPECT_EQ(backend_.count("DELETE", row_target(pinned)), 1u);

  const records::Pin two = pin_of(clip_id(2));
  // An empty imageUrl counts as none, and the first usable picture of the list is not promoted to
  // main image.
  EXPECT_EQ(two.image_url, std::nullopt);
  const auto two_gallery = gallery(two.id);
  ASSERT_EQ(two_gallery.size(), 2u);
  // Position 0 stays free for the missing main image. Empty entries use up no position, so b and c
  // get 1 and 2 rather than 1 and 3.
  EXPECT_EQ(two_gallery[0].position, 1);
  EXPECT_EQ(two_gallery[0].source_url, image("b"));
  EXPECT_EQ(two_gallery[1].position, 2);
  EXPECT_EQ(two_gallery[1].source_url, image("c"));

  const records::Pin three = pin_of(clip_id(3));
  EXPECT_EQ(three.image_url, image("a"));
  EXPECT_TRUE(three.image_hash.has_value());
  const auto three_gallery = gallery(three.id);
  ASSERT_EQ(three_gallery.size(), 2u);
  // The main image takes position 0 and the place of the list's first entry, so x is neither
  // stored nor fetched and y follows at 1.
  EXPECT_EQ(three_gallery[0].source_url, image("a"));
  EXPECT_EQ(three_gallery[0].position, 0);
  EXPECT_EQ(three_gallery[1].source_url, image("y"));
  EXPECT_EQ(three_gallery[1].position, 1);
  EXPECT_EQ(backend_.count("GET", "/img/x"), 0u);

  const records::Pin four = pin_of(clip_id(4));
  EXPECT_EQ(four.url, std::nullopt);
  EXPECT_EQ(four.title, std::nullopt);
  EXPECT_EQ(four.kind, "product");
  const Json data = Json::parse(four.data);
  // The data holds its full set of keys even when the clip gave none of them, each as null. Adding
  // or dropping a key changes this count.
  EXPECT_EQ(data.size(), 40u);
  for (const auto& [key, value] : data.items()) EXPECT_TRUE(value.is_null()) << key;

  const records::Pin five = pin_of(clip_id(5));
  EXPECT_EQ(five.url, "https://shop/s");
  const Json five_data = Json::parse(five.data);
  // The one sourceUrl of the clip fills both keys as well as the pin's own url.
  EXPECT_EQ(five_data["url"], "https://shop/s");
  EXPECT_EQ(five_data["source_url"], "https://shop/s");
  EXPECT_EQ(five_data["width_mm"], 120.5);
  // Names are accepted in either style: images_found came in with underscores and imagePicked
  // without, and both are stored with underscores.
  EXPECT_EQ(five_data["images_found"], 4);
  EXPECT_EQ(five_data["image_picked"], true);
  EXPECT_EQ(five_data["tags"], (Json{{"a", 1}}));

  for (int n = 2; n <= 5; ++n) EXPECT_EQ(backend_.count("DELETE", row_target(clip_id(n))), 1u) << n;
  EXPECT_EQ(named("pins:updated").size(), 1u);
}

// The poll still reports Clips, because a row came in, although no pin was added. The refused
// DELETE leaves that result alone and shows up just in the log.
TEST_F(CloudClipPoll, AnAlreadyPinnedClipAloneSendsNoUpdate) {
  const std::string pinned = clip_id(7);
  library::clippings::insert_cloud_clip(states().library, pinned, std::nullopt, "Old", std::nullopt, Json::object());
  backend_.script("DELETE", row_target(pinned), {ScriptedReply{500, {}, "later"}});
  queue(Json::array({Json{{"id", pinned}}}), "0-0/1");
  EXPECT_EQ(poll(), PollResult::Clips);
  EXPECT_EQ(pin_count(), 1);
  EXPECT_TRUE(named("pins:updated").empty());
  EXPECT_NE(log_.find("[clip-poller] delete " + pinned + ": 500: later"), std::string::npos) << log_;
}

// The main image arrived but its hash cannot be written to the pin: the
// line names the pin, and the pin and its queue row's removal go on.
TEST_F(CloudClipPoll, AnImageHashThatCannotBeStoredIsLoggedWithThePin) {
  // The trigger aborts updates that set image_hash and no others, so inserting the pin still works
  // and the failure falls exactly on the hash.
  library::with_user_library(states().library, [](db::Connection& c) {
    c.execute(
        "CREATE TRIGGER refuse_hash BEFORE UPDATE OF image_hash ON pins "
        "BEGIN SELECT RAISE(ABORT, 'hash refused'); END");
    return 0;
  });
  queue(Json::array({Json{{"id", clip_id(60)}, {"imageUrl", image("a")}}}), "0-0/1");
  ASSERT_EQ(poll(), PollResult::Clips) << log_;
  const records::Pin pin = pin_of(clip_id(60));
  EXPECT_EQ(pin.image_hash, std::nullopt);
  EXPECT_NE(log_.find("[clip-poller] set_pin_image_hash " + pin.id + ": "), std::string::npos) << log_;
  EXPECT_NE(log_.find("hash refused"), std::string::npos) << log_;
  EXPECT_EQ(backend_.count("DELETE", row_target(clip_id(60))), 1u);
}

// Consuming a cloud clip's pin removes its queue row; a failure is a warning.
TEST_F(CloudClipPoll, ConsumingACloudPinClearsItsRow) {
  library::clippings::install_clip_session(auth::clip_session);
  struct Restore {
    // Runs on every way out of the test, a failed ASSERT included, so later tests do not keep this
    // session.
    ~Restore() { library::clippings::install_clip_session(nullptr); }
  } restore;
  const std::string fine = clip_id(8);
  const std::string refused = clip_id(9);
  const std::string p1 =
      library::clippings::insert_cloud_clip(states().library, fine, std::nullopt, "A", std::nullopt, Json::object());
  const std::string p2 =
      library::clippings::insert_cloud_clip(states().library, refused, std::nullopt, "B", std::nullopt, Json::object());
  backend_.script("DELETE", row_target(refused), {ScriptedReply{500, {}, "boom"}});
  take_events();
  ok("pins_consume", {{"id", p1}});
  // The queue row is removed on a background task, so counting before it is idle could miss the
  // request.
  dispatcher().background().wait_idle();
  EXPECT_EQ(backend_.count("DELETE", row_target(fine)), 1u);
  EXPECT_TRUE(named("clips:status").empty());

  ::testing::internal::CaptureStderr();
  ok("pins_consume", {{"id", p2}});
  // Waiting comes before the capture ends; otherwise the warning's log line could be written too
  // late to be caught.
  dispatcher().background().wait_idle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string message = "Clip removed locally; server cleanup will retry on next sync (500: boom).";
  EXPECT_EQ(named("clips:status"), (std::vector<Emitted>{{"clips:status", {{"kind", "warning"}, {"message", message}}}}));
  EXPECT_NE(log.find("[clips:status] warning: " + message), std::string::npos) << log;
}

// A sign-out while the fetch is out: the clips fetched for the account that
// signed out are stored nowhere (not in the local inbox, which the next
// account to sign in would take over), and their rows stay queued for it.
TEST_F(CloudClipPoll, ClipsFetchedForASessionThatEndedStayQueuedForItsAccount) {
  // The inbox has to be open here, since the count further down reads it through inbox.value.
  library::open_local_inbox(states().library, config_dir());
  std::promise<void> release;
  ScriptedReply held{200,
                     {{"Content-Type", "application/json"}, {"Content-Range", "0-1/2"}},
                     Json::array({Json{{"id", clip_id(21)}, {"name", "Chair"}, {"imageUrl", image("a")}},
                                  Json{{"id", clip_id(22)}, {"name", "Lamp"}}})
                         .dump(),
                     std::chrono::milliseconds(20'000)};
  // The backend holds its answer until the promise is set, which lets the sign-out fall between
  // the request and the reply.
  held.hold = release.get_future().share();
  backend_.script("GET", kPending, {held});

  // Starts as Skipped so that Clips at the end can come from the poll alone. It is read after the
  // join, so the two threads do not touch it at once.
  PollResult result = PollResult::Skipped;
  std::thread poller([&] { result = auth::poll_cloud_clips_once(states().library, shell(), done_rows_); });
  // Waits up to 2000 * 5 ms = 10 s for the request to arrive. Signing out before that would test a
  // poll that was skipped, not one cut off midway.
  for (int i = 0; i < 2000 && backend_.count("GET", kPending) == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(backend_.count("GET", kPending), 1u);
  ok("auth_sign_out");
  release.set_value();
  poller.join();

  // The result tells that rows arrived, not that they were stored.
  EXPECT_EQ(result, PollResult::Clips);
  const int64_t in_inbox = [&] {
    auto& inbox = states().library.inbox;
    std::lock_guard lock(inbox.mutex);
    return inbox.value->db.query_int("SELECT COUNT(*) FROM pins");
  }();
  EXPECT_EQ(in_inbox, 0);
  for (int n : {21, 22}) EXPECT_EQ(backend_.count("DELETE", row_target(clip_id(n))), 0u) << n;
  EXPECT_EQ(backend_.count("GET", "/img/a"), 0u);

  // The next account to sign in gets none of them.
  ::testing::internal::CaptureStderr();
  library::activate_user_library(states().library, shell(), "u2");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pin_count(), 0);
}

// Nine empty polls keep 30 s and the tenth moves to 120 s. A skipped poll neither counts nor
// resets, so it repeats the current wait, and one poll with clips brings it back to 30 s.
TEST(ClipPollBackoff, WaitsStretchAfterTenEmptyPollsAndSkippedOnesChangeNothing) {
  const auth::PollIntervals intervals;
  auth::PollBackoff backoff;
  using R = PollResult;
  std::vector<std::pair<R, int>> steps;  // poll result, wait in seconds after it
  steps.push_back({R::Skipped, 30});
  for (int i = 1; i <= 9; ++i) steps.push_back({R::Empty, 30});
  steps.push_back({R::Empty, 120});
  steps.push_back({R::Skipped, 120});
  steps.push_back({R::Empty, 120});
  steps.push_back({R::Clips, 30});
  steps.push_back({R::Skipped, 30});
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(backoff.after(steps[i].first, intervals), std::chrono::seconds(steps[i].second)) << "step " << i;
  // The counter stops at its maximum. Wrapping to 0 would make a long idle poller fall back to the
  // short wait.
  backoff.empty_polls = UINT32_MAX;
  EXPECT_EQ(backoff.after(R::Empty, intervals), std::chrono::seconds(120));
  EXPECT_EQ(backoff.empty_polls, UINT32_MAX);
}

TEST(ClipPollLoop, PollsWaitAndKeepTheDoneRowsFlag) {
  std::vector<PollResult> script(10, PollResult::Empty);
  script.push_back(PollResult::Clips);
  size_t polled = 0;
  std::vector<bool> flags;
  std::vector<std::chrono::seconds> waits;
  // Both the poll and the wait are replaced, so run() goes through on this thread without
  // sleeping. It ends when the wait returns false, after the eleventh poll, when polled equals the
  // script's size.
  auth::ClipPoller poller(
      [&](bool& done_rows) {
        flags.push_back(done_rows);
        done_rows = true;
        return script[polled++];
      },
      {}, [&](std::chrono::seconds s) {
        waits.push_back(s);
        return polled < script.size();
      });
  poller.run();
  ASSERT_EQ(waits.size(), 11u);
  EXPECT_EQ(waits[8], 30s);
  // Index 9 is the wait after the tenth empty poll; index 10 follows the poll with clips.
  EXPECT_EQ(waits[9], 120s);
  EXPECT_EQ(waits[10], 30s);
  EXPECT_FALSE(flags[0]);
  // The loop hands the same flag to each poll, so the value set in the first is seen by the
  // second.
  EXPECT_TRUE(flags[1]);
}

TEST(ClipPollLoop, StoppingWakesTheThreadFromItsWait) {
  std::atomic<int> polls{0};
  // With an hour for both waits, a second poll cannot come during the test, and a quick end can
  // come from stop() alone.
  auth::ClipPoller poller([&](bool&) { return ++polls, PollResult::Empty; },
                          auth::PollIntervals{std::chrono::seconds(3600), std::chrono::seconds(3600)});
  poller.start();
  for (int i = 0; i < 200 && polls.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(polls.load(), 1);
  // "mosk-clip-poller" as far as the system's 15 bytes of a thread name go.
  const auto names = testing::thread_names();  // named before its first poll
  EXPECT_NE(std::find(names.begin(), names.end(), "mosk-clip-polle"), names.end());
  const auto begun = std::chrono::steady_clock::now();
  poller.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
  poller.stop();  // a second stop is harmless
}

// The idle wait is four times the normal one: 2 s gives 8 s, just as the default 30 s goes with
// 120 s.
TEST(ClipPollLoop, TheIntervalComesFromTheEnvironment) {
  {
    ScopedEnv env("MOSK_CLIP_POLL_INTERVAL_S", std::string("2"));
    const auth::PollIntervals i = auth::poll_intervals_from_environment();
    EXPECT_EQ(i.normal, 2s);
    EXPECT_EQ(i.idle, 8s);
  }
  // Zero, a negative number, text and a number past 64 bits all fall back to the defaults for both
  // waits.
  for (const std::string bad : {"0", "-1", "abc", "99999999999999999999"}) {
    ScopedEnv env("MOSK_CLIP_POLL_INTERVAL_S", bad);
    ::testing::internal::CaptureStderr();
    const auth::PollIntervals i = auth::poll_intervals_from_environment();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(i.normal, 30s) << bad;
    EXPECT_EQ(i.idle, 120s) << bad;
  }
}

}  // namespace
}  // namespace mosk::testing
