// Clippings through the real dispatcher and the operations the capture
// server and the cloud poller call: capture, edit, gallery edits, consume
// and dismiss, the main-image bookkeeping, on the inbox and the user library.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "library/clippings/clippings.h"
#include "library/signed_in.h"
#include "library/user_library.h"
#include "support/project_fixture.h"

namespace mosk::library {
namespace {

using testing::app_error;
using Rows = std::vector<std::vector<std::string>>;

// Works on the local inbox until a test calls sign_in(), after which the same helpers and commands
// reach the user library. Time comes from the harness clock, so stamps and order are predictable.
class PinsTest : public testing::SignedInTest {
 protected:
  void SetUp() override { open_local_inbox(states().library, config_dir()); }

  Clock at() { return clock().as_clock(); }
  std::string pin(const std::string& kind = "product", Json data = Json::object(),
                  std::optional<std::string> image_url = std::nullopt) {
    // One second per pin gives each its own creation time; without it newest-first order would be
    // undefined.
    clock().advance_ms(1000);
    return clippings::insert_capture(states().library, kind, "https://shop.example/p", "Chair", image_url, data, at());
  }
  template <class... A>
  void sql(const std::string& text, const A&... args) {
    // Goes through the same choice of store as the commands, so a test's raw SQL lands where the
    // commands look.
    with_library_or_inbox(states().library, [&](db::Connection& c) { c.execute(text, args...); });
  }
  Rows rows(const std::string& text) {
    return with_library_or_inbox(states().library, [&](db::Connection& c) { return testing::rows(c, text); });
  }
  // A gallery row with its image (the bytes are the hash's own text).
  void gallery(const std::string& pin_id, const std::string& hash, int position,
               const std::optional<std::string>& source) {
    // OR IGNORE lets a test attach one hash twice, since the image row is then already there.
    sql("INSERT OR IGNORE INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/png', ?1, 't')", hash);
    clippings::attach_image(states().library, pin_id, hash, position, source, at());
  }
  Rows positions(const std::string& pin_id) {
    // A missing source shows as "-". Sorting by hash keeps the rows in place, so a move shows up
    // only as a changed position number.
    return rows("SELECT hash, position, ifnull(source_url, '-') FROM pin_images WHERE pin_id = '" + pin_id +
                "' ORDER BY hash");
  }
};

TEST_F(PinsTest, CaptureChecksTheKindAndMakesPinIds) {
  try {
    clippings::insert_capture(states().library, "Link", std::nullopt, std::nullopt, std::nullopt, Json::object(), at());
    // FAIL() returns from the test and throws nothing, so the catch below sees only what
    // insert_capture throws.
    FAIL() << "a capital kind was taken";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: unknown pin kind: Link");
  }
  const std::string id = pin("link", Json{{"price", "12"}, {"a", 1}});
  EXPECT_TRUE(std::regex_match(id, std::regex("pin_[0-9a-f]{32}")));
  // The stored text keeps the keys in the order given, "price" before "a".
  EXPECT_EQ(rows("SELECT kind, data FROM pins"), (Rows{{"link", R"({"price":"12","a":1})"}}));
  const std::string cloud =
      clippings::insert_cloud_clip(states().library, "c-1", std::nullopt, "T", std::nullopt, Json::object(), at());
  EXPECT_EQ(rows("SELECT kind, cloud_clip_id FROM pins WHERE id = '" + cloud + "'"), (Rows{{"product", "c-1"}}));
  // One cloud clip may become only one pin: a second insert with the same clip id throws.
  EXPECT_THROW(
      clippings::insert_cloud_clip(states().library, "c-1", std::nullopt, "T", std::nullopt, Json::object(), at()),
      std::exception);
}

TEST_F(PinsTest, ListingShowsOpenPinsNewestFirstAndEditsCheckTheData) {
  const std::string a = pin(), b = pin(), c = pin();
  // Consumed and dismissed pins both leave the list, so only the first pin remains.
  ok("pins_consume", {{"id", b}});
  ok("pins_delete", {{"id", c}});
  const Json list = ok("pins_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], a);
  // The data comes back as JSON text and not as a nested object.
  EXPECT_EQ(list[0]["data"], "{}");
  // Throws away the events of the setup, so the check after the refused edits sees only theirs.
  take_events();

  // "[]" and "5" are valid JSON, but only an object is accepted.
  for (const char* bad : {"[]", "not json", "5"})
    EXPECT_EQ(err("pins_update", {{"id", a}, {"title", "x"}, {"data", bad}}),
              app_error("Invalid", "invalid input: clip data must be a JSON object"))
        << bad;
  EXPECT_TRUE(take_events().empty());
  // A null title clears the stored one, and the data is kept exactly as sent, spaces included.
  ok("pins_update", {{"id", a}, {"title", nullptr}, {"data", R"({ "price" : 3 })"}});
  EXPECT_EQ(rows("SELECT ifnull(title, '-'), data FROM pins WHERE id = '" + a + "'"),
            (Rows{{"-", R"({ "price" : 3 })"}}));
  EXPECT_EQ(take_events(), (std::vector<testing::Emitted>{{"pins:updated", nullptr}}));
  // An unknown id is no error for either command; ok() would fail the test otherwise.
  ok("pins_update", {{"id", "pin_unknown"}, {"title", "x"}, {"data", "{}"}});
  ok("pins_delete", {{"id", "pin_unknown"}});
}

// The data is judged before a store is looked for: with neither store open
// (the inbox failed to open at start-up, nobody signed in) text that is no
// JSON object is still refused as such.
TEST_F(PinsTest, DataThatIsNoObjectIsRefusedBeforeTheStoreIsLookedFor) {
  {
    // SetUp opened the inbox, so it is closed again here, under the mutex that goes with its
    // value.
    std::lock_guard lock(states().library.inbox.mutex);
    states().library.inbox.value.reset();
  }
  const Json no_object = app_error("Invalid", "invalid input: clip data must be a JSON object");
  EXPECT_EQ(err("pins_update", {{"id", "p"}, {"title", nullptr}, {"data", "[]"}}), no_object);
  EXPECT_EQ(err("pins_set_images", {{"id", "p"}, {"imageUrl", nullptr}, {"data", "not json"}}), no_object);
  const Json no_store = app_error("NoProjectOpen", "no project is currently open");
  // The same calls with a proper object get past the data check and fail on the missing store
  // instead.
  EXPECT_EQ(err("pins_update", {{"id", "p"}, {"title", nullptr}, {"data", "{}"}}), no_store);
  EXPECT_EQ(err("pins_set_images", {{"id", "p"}, {"imageUrl", nullptr}, {"data", "{}"}}), no_store);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(PinsTest, GalleryEditKeepsListedAndUnsourcedRows) {
  const std::string p = pin();
  gallery(p, "ha", 0, "a");
  gallery(p, "hb", 1, "b");
  gallery(p, "hc", 2, "c");
  gallery(p, "hn", 3, std::nullopt);
  // Rows whose source is listed stay, and so does "hn", which has no source to match. The number 5
  // is passed over, and only "hc" goes. Positions are not closed up: "hn" stays at 3.
  ok("pins_set_images", {{"id", p}, {"imageUrl", nullptr}, {"data", R"({"images": ["a", 5, "b"]})"}});
  EXPECT_EQ(positions(p), (Rows{{"ha", "0", "a"}, {"hb", "1", "b"}, {"hn", "3", "-"}}));
  ok("pins_set_images", {{"id", p}, {"imageUrl", nullptr}, {"data", R"({"images": "a"})"}});
  EXPECT_EQ(positions(p).size(), 3u);  // no array: nothing pruned
  // An empty array does prune, unlike a missing or mistyped one: every row with a source goes.
  ok("pins_set_images", {{"id", p}, {"imageUrl", nullptr}, {"data", R"({"images": []})"}});
  EXPECT_EQ(positions(p), (Rows{{"hn", "3", "-"}}));
}

TEST_F(PinsTest, MainImageFromTheGalleryMovesToTheFront) {
  const std::string p = pin();
  for (int i = 0; i < 4; ++i) gallery(p, "h" + std::to_string(i), i, "u" + std::to_string(i));
  // Pretends that earlier downloads failed, so the reset of both columns can be seen.
  sql("UPDATE pins SET image_retry_count = 3, image_download_failed = 1 WHERE id = ?1", p);
  ok("pins_set_images", {{"id", p}, {"imageUrl", "u2"}, {"data", "{}"}});
  // "h2" goes from 2 to 0 and the rows that were before it each move up by one, 0 to 1 and 1 to 2.
  // "h3" was behind it and keeps 3.
  EXPECT_EQ(positions(p), (Rows{{"h0", "1", "u0"}, {"h1", "2", "u1"}, {"h2", "0", "u2"}, {"h3", "3", "u3"}}));
  // The gallery already holds the image, so the pin takes its hash at once and needs no download.
  EXPECT_EQ(rows("SELECT image_url, image_hash, image_retry_count, image_download_failed FROM pins"),
            (Rows{{"u2", "h2", "0", "0"}}));

  // Not in the gallery: the pin awaits a download again.
  ok("pins_set_images", {{"id", p}, {"imageUrl", "elsewhere"}, {"data", "{}"}});
  EXPECT_EQ(rows("SELECT image_url, ifnull(image_hash, '-') FROM pins"), (Rows{{"elsewhere", "-"}}));
  // A pin with an image address but no hash counts as awaiting its image.
  EXPECT_EQ(with_library_or_inbox(states().library, clippings::awaiting_image).size(), 1u);
}

TEST_F(PinsTest, AFailedGalleryEditLeavesTheGalleryAsItWas) {
  const std::string p = pin();
  for (int i = 0; i < 4; ++i) gallery(p, "h" + std::to_string(i), i, "u" + std::to_string(i));
  // Refuses only a write of data containing "boom", which lets the helpers and other edits
  // through.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF data ON pins WHEN NEW.data LIKE '%boom%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Left to finish, this edit would prune three rows and move "h2" to the front. The refused write
  // of the data must undo all of that, so every row is expected at its old position.
  EXPECT_EQ(call("pins_set_images", {{"id", p}, {"imageUrl", "u2"}, {"data", R"({"boom": 1, "images": ["u2"]})"}}).ok,
            false);
  EXPECT_EQ(positions(p), (Rows{{"h0", "0", "u0"}, {"h1", "1", "u1"}, {"h2", "2", "u2"}, {"h3", "3", "u3"}}));
}

TEST_F(PinsTest, FiveFailuresGiveTheMainImageUp) {
  const std::string four = pin("image", Json::object(), "https://x/a.png");
  const std::string five = pin("image", Json::object(), "https://x/b.png");
  // Four failures are one short of the limit: the pin keeps its count and is still offered for
  // download. The fifth failure sets the flag, and the other pin drops out.
  for (int i = 0; i < 4; ++i) clippings::record_image_failure(states().library, four, at());
  for (int i = 0; i < 5; ++i) clippings::record_image_failure(states().library, five, at());
  EXPECT_EQ(rows("SELECT image_retry_count, image_download_failed FROM pins ORDER BY image_retry_count"),
            (Rows{{"4", "0"}, {"5", "1"}}));
  EXPECT_EQ(with_library_or_inbox(states().library, clippings::awaiting_image),
            (std::vector<std::pair<std::string, std::string>>{{four, "https://x/a.png"}}));
  sql("INSERT INTO images (hash, mime, bytes, created_at) VALUES ('h', 'image/png', 'h', 't')");
  // A hash that arrives later still counts for a pin that was given up: it clears both the count
  // and the flag.
  clippings::set_image_hash(states().library, "h", five, at());
  EXPECT_EQ(rows("SELECT image_hash, image_retry_count, image_download_failed FROM pins WHERE id = '" + five + "'"),
            (Rows{{"h", "0", "0"}}));
}

TEST_F(PinsTest, AwaitingImagesAreTheFiftyNewestOpenPins) {
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(pin("image", Json::object(), "https://x/" + std::to_string(i)));
  const auto awaiting = with_library_or_inbox(states().library, clippings::awaiting_image);
  ASSERT_EQ(awaiting.size(), 50u);
  EXPECT_EQ(awaiting.front().first, ids[59]);
  // Of pins 0 to 59, the fifty newest run from 59 down to 10.
  EXPECT_EQ(awaiting.back().first, ids[10]);
  // Consuming the newest pin takes it out of the queue, so 58 comes first.
  ok("pins_consume", {{"id", ids[59]}});
  EXPECT_EQ(with_library_or_inbox(states().library, clippings::awaiting_image).front().first, ids[58]);
  // Asking about an unknown pin throws; it does not answer false.
  EXPECT_THROW(with_library_or_inbox(states().library,
                                     [](db::Connection& c) { return clippings::image_url_is(c, "pin_none", "u"); }),
               AppError);
}

TEST_F(PinsTest, ConsumingACloudPinIsQuietWhileSignedOut) {
  const std::string p =
      clippings::insert_cloud_clip(states().library, "clip-9", std::nullopt, "T", std::nullopt, Json::object(), at());
  take_events();
  EXPECT_EQ(ok("pins_consume", {{"id", p}}), nullptr);
  // Background work has to finish before the events are read, or a late one could be missed.
  dispatcher().background().wait_idle();
  EXPECT_EQ(take_events(), (std::vector<testing::Emitted>{{"pins:updated", nullptr}}));
  // The pin is marked consumed in the inbox although nobody is signed in.
  EXPECT_EQ(rows("SELECT consumed_at IS NOT NULL FROM pins"), (Rows{{"1"}}));
  ok("pins_consume", {{"id", "pin_unknown"}});
}

TEST_F(PinsTest, AttachingTwiceKeepsTheFirstPosition) {
  const std::string p = pin();
  // The second call changes nothing: the row keeps position 4 and source "first", and no second
  // row appears.
  gallery(p, "h", 4, "first");
  gallery(p, "h", 7, "second");
  // The download stamp is one second past the start because pin() moved the clock once and
  // gallery() does not move it.
  EXPECT_EQ(ok("pins_gallery_list", {{"pinId", p}}),
            Json::parse(R"([{"pin_id":")" + p +
                        R"(","hash":"h","position":4,"source_url":"first","downloaded_at":"2025-01-01T00:00:01+00:00",)"
                        R"("retry_count":0}])"));
  EXPECT_EQ(ok("pins_gallery_list", {{"pinId", "pin_none"}}), Json::array());
}

TEST_F(PinsTest, CloudClipLookupNeedsTheUserLibrary) {
  // The inbox is open here but does not serve this lookup: signed out, it throws and does not
  // answer false.
  EXPECT_THROW(clippings::exists_for_cloud_clip(states().library, "c"), AppError);
  sign_in();
  EXPECT_FALSE(clippings::exists_for_cloud_clip(states().library, "c"));
  clippings::insert_cloud_clip(states().library, "c", std::nullopt, std::nullopt, std::nullopt, Json::object(), at());
  EXPECT_TRUE(clippings::exists_for_cloud_clip(states().library, "c"));
  // Signed in, the commands work on the user's library, not the inbox.
  EXPECT_EQ(ok("pins_list").size(), 1u);
}

TEST(PinsClosed, NoStoreIsNoProjectOpen) {
  // A bare harness with no inbox opened and nobody signed in. Unlike the product category lists,
  // listing pins without a store is an error and not an empty array.
  testing::Harness h;
  EXPECT_EQ(h.err("pins_list"), app_error("NoProjectOpen", "no project is currently open"));
}

}  // namespace
}  // namespace mosk::library
