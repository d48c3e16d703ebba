// The feedback queue through its two commands, against the fake backend and
// a credential store of the test's: rows as the table gets them, the
// screenshot upload, the queue file, the sender identities and their
// renewals, the retry policy, and drains and submits that overlap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <latch>
#include <thread>

#include "auth/profile.h"
#include "auth/session.h"
#include "db/sqlite.h"
#include "feedback/identity.h"
#include "feedback/queue.h"
#include "feedback/rows.h"
#include "feedback/store.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/keychain.h"
#include "support/account_fixture.h"
#include "support/harness.h"
#include "support/secret_service.h"
#include "util/base64.h"

namespace mosk::testing {
namespace feedback_feedback_test {

using namespace std::chrono_literals;
namespace keys = platform::keys;

const std::string kRows = "/rest/v1/tester_feedback";
const std::string kSignup = "/auth/v1/signup";
const std::string kRefresh = "/auth/v1/token?grant_type=refresh_token";
// The length 8 is passed explicitly, so the string holds exactly those eight bytes. The upload
// test compares the stored object's body with the same eight, which shows that the data URL was
// decoded before it was sent.
const std::string kPng = "data:image/png;base64," + base64_encode(std::string("\x89PNG\r\n\x1a\n", 8));

// Reads through whichever credential store SetUp installed. A missing entry comes back as nullopt,
// so tests dereference the result with * just where an earlier step must have written the key.
std::optional<std::string> stored(std::string_view key) { return platform::keychain_get(key); }

// Timestamp counts nanoseconds while token expiries count seconds, hence the factor of 10^9. The
// text form is what clock().set takes.
std::string at_seconds(int64_t seconds) { return format_rfc3339(Timestamp{seconds * 1'000'000'000}); }

// One row of feedback_queue. The fields stand in the column order of the SELECT in queue(), which
// fills them by position, so the two must change together.
struct Item {
  std::string id;
  std::string payload;
  // queue_items leaves this column out of its INSERT, and the retry test expects 0 for an item
  // whose failures were not counted.
  int64_t retries;
  // Unix seconds, not the nanoseconds that Timestamp and generated_key work with.
  int64_t enqueued_at;
};

// The parameter picks the credential store, so each TEST_P below runs once per store kind and must
// not rely on details of either one. AccountTest and Harness supply the backend, clock, commands
// and recorded events that the helpers here wrap.
class Feedback : public AccountTest, public Harness, public ::testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreKind::SecretService) {
      MOSK_REQUIRE_SECRET_SERVICE();
      use_store(platform::secret_service_credential_store());
    } else {
      use_file_store();
    }
    // An entry left over from an earlier test would change which identity a submit picks, so the
    // keys are cleared before the body runs as well as after it.
    clear_keys();
  }
  void TearDown() override {
    // Background work has to finish before the keys go, or a late task could write a token after
    // the clearing and leak it into the next test. A skipped test does not touch the keys.
    dispatcher().background().wait_idle();
    if (!IsSkipped()) clear_keys();
  }
  // The five entries are the signed-in token pair, the profile, and the anonymous token pair. A
  // test that stores under another key has to add it here.
  static void clear_keys() {
    for (std::string_view key : {keys::kAccessToken, keys::kRefreshToken, keys::kProfileJson, keys::kAnonAccessToken,
                                 keys::kAnonRefreshToken})
      platform::keychain_delete(key);
  }

  // Makes the backend issue a session and stores it as a signed-in user's, tokens and profile
  // both. The profile is put together by plain concatenation, so sub must not hold characters that
  // JSON would need escaped. The checks are EXPECT because an ASSERT cannot be used in a function
  // that returns a value.
  supabase::TokenPair sign_in(const std::string& sub = "u1") {
    supabase::TokenPair pair = backend_.issue_session(sub);
    EXPECT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
    EXPECT_TRUE(platform::keychain_set(keys::kProfileJson, R"({"user_id":")" + sub + R"(","email":"k@x.no"})"));
    return pair;
  }
  // The exp claim in Unix seconds. Tests set the clock relative to it, so they do not depend on
  // how long a session the backend grants.
  static int64_t exp_of(const std::string& token) { return FakeBackend::claims(token)["exp"].get<int64_t>(); }

  // The command takes the payload as JSON text inside a string argument. A delivery that fails
  // still passes through ok(), because the failure is reported in the answer's own "ok" and
  // "queued" members.
  Json submit(const Json& payload) { return ok("feedback_submit", {{"payloadJson", json::write_json(payload)}}); }
  // Passes the text untouched, which lets a test send something that does not parse.
  Json submit_text(const std::string& payload) { return ok("feedback_submit", {{"payloadJson", payload}}); }
  int64_t drain() { return ok("feedback_queue_drain").get<int64_t>(); }

  std::filesystem::path db_file() const { return config_dir() / "feedback.db"; }
  // A connection of the test's own, beside those the commands use. The 5000 ms timeout makes it
  // wait for a lock held by a running drain or submit instead of failing at once.
  db::Connection raw() {
    db::Connection conn = db::Connection::open(db_file().string());
    conn.set_busy_timeout(5000);
    return conn;
  }
  std::vector<Item> queue() {
    // Before the file exists there is no table to select from, so a missing file counts as an
    // empty queue.
    if (!std::filesystem::exists(db_file())) return {};
    db::Connection conn = raw();
    std::vector<Item> out;
    // The order is by id as text, so "item-10" would come between "item-1" and "item-2". Tests
    // that index into the result keep to ids with one digit.
    db::Statement st = conn.prepare("SELECT id, payload_json, retries, enqueued_at FROM feedback_queue ORDER BY id");
    while (st.step()) out.push_back({st.get_text(0), st.get_text(1), st.get_int(2), st.get_int(3)});
    return out;
  }
  // Items placed in the queue as a submit leaves them, in order of age.
  void queue_items(const std::vector<Json>& payloads) {
    // Opening through the queue's own function makes sure the table is there for the INSERT. A
    // failed ASSERT leaves just this helper, and the calling test goes on.
    Expected<db::Connection> opened = feedback::open_queue_db(db_file());
    ASSERT_TRUE(opened) << opened.error();
    db::Connection& conn = *opened;
    // 1,700,000,000 is 2023-11-14T22:13:20Z, the submitted_at the drain test expects for item-0.
    // Each further item is one second younger, so item-3 gets 22:13:23, and age order matches id
    // order.
    int64_t at = 1'700'000'000;
    for (size_t i = 0; i < payloads.size(); ++i)
      conn.execute("INSERT INTO feedback_queue (id, payload_json, enqueued_at) VALUES (?1, ?2, ?3)",
                   "item-" + std::to_string(i), json::write_json(payloads[i]), at++);
  }
  // The rows the table received, in order.
  std::vector<Json> rows() {
    // The filter looks at method and target, not at the reply, so a row the backend refused is
    // listed as well.
    std::vector<Json> out;
    for (const LoggedRequest& r : backend_.requests())
      if (r.method == "POST" && r.target == kRows) out.push_back(json::parse(r.body));
    return out;
  }
  // A request without the header adds an empty string rather than being skipped, so positions
  // still match the order of the requests to that target.
  std::vector<std::string> bearers(const std::string& target) {
    std::vector<std::string> out;
    for (const LoggedRequest& r : backend_.requests())
      if (r.target == target) out.push_back(std::string(http::header_value(r.headers, "Authorization").value_or("")));
    return out;
  }
  // Tells whether the event occurred at all, not how many times.
  bool emitted(const std::string& name) {
    for (const Emitted& e : events())
      if (e.event == name) return true;
    return false;
  }
};

// ---- rows ------------------------------------------------------------------

TEST(FeedbackRows, ScreenshotNamesComeFromTwoClockReadings) {
  // The first reading fills the first three groups from its low end: 0x0123456789abcdef gives
  // 89abcdef, then 4567, then 4123, where the digit 4 has replaced the top digit 0. The second
  // reading fills the last two groups, as the row with first at zero and one bit set in second
  // shows.
  struct Case {
    uint64_t first, second;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, "00000000-0000-4000-0000-000000000000"},
      {1, 1, "00000001-0000-4000-0001-f372fe94f82a"},
      {0x0123456789abcdefULL, 0xfedcba9876543210ULL, "89abcdef-4567-4123-5e3d-9ee62e2bba7d"},
      {1741064767000000000ULL, 1741064767000000001ULL, "57fbb600-812e-4829-9cce-7d183c1d476f"},
      {~0ULL, ~0ULL, "ffffffff-ffff-4fff-7c14-9e3779b97f4a"},
      // Bit 47 rotated by 17 comes round to bit 0: a shift would lose it.
      {0, 1ULL << 47, "00000000-0000-4000-7c15-9e37f9b97f4a"},
  };
  for (const Case& c : cases) EXPECT_EQ(feedback::screenshot_name(c.first, c.second), c.name) << c.first;
}

TEST(FeedbackRows, KeysTimesAndRefusals) {
  // The key is the nanosecond count in lower-case hex. A time before 1970 becomes "0" instead of
  // wrapping round to a huge unsigned number.
  EXPECT_EQ(feedback::generated_key(Timestamp{0x1829812e57fbb600}), "1829812e57fbb600");
  EXPECT_EQ(feedback::generated_key(Timestamp{-5}), "0");
  // Takes seconds, unlike generated_key. Negative values are held at the epoch here too.
  EXPECT_EQ(feedback::submitted_at(1741064767), "2025-03-04T05:06:07Z");
  EXPECT_EQ(feedback::submitted_at(-1), "1970-01-01T00:00:00Z");

  // The classification works on the text of the failure alone. permanent covers the 4xx statuses
  // except 429; policy marks those of them that concern the sender's rights, by status 401 or 403
  // or by the code 42501 in the body.
  struct Case {
    const char* failure;
    bool permanent, policy;
  };
  // The status has to be three digits straight after "insert tester_feedback: ", so "4x0", "40",
  // another table's message and a connection error count as neither. The policy rows are permanent
  // as well, so a caller has to ask about policy first if it wants to keep such items.
  const Case cases[] = {
      {"insert tester_feedback: 400 {\"message\":\"bad\"}", true, false},
      {"insert tester_feedback: 499 x", true, false},
      {"insert tester_feedback: 429 slow down", false, false},
      {"insert tester_feedback: 500 oops", false, false},
      {"insert tester_feedback: 401 {}", true, true},
      {"insert tester_feedback: 403 {}", true, true},
      {"insert tester_feedback: 400 {\"code\":\"42501\"}", true, true},
      {"insert tester_feedback: 4x0", false, false},
      {"insert tester_feedback: 40", false, false},
      {"insert other: 400 x", false, false},
      {"insert tester_feedback: connection refused", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feedback::is_permanent_client_error(c.failure), c.permanent) << c.failure;
    EXPECT_EQ(feedback::is_policy_refusal(c.failure), c.policy) << c.failure;
  }
}

// The results are compared as text, so the order of members matters as much as their values. A
// change in how the row is put together shows up here even when the JSON means the same.
TEST(FeedbackRows, QueuedRowsTakeTheSenderAndTheirQueueTime) {
  const std::optional<std::string> anon = "anon-9";
  // The time comes from the 1,700,000,000 passed in as queue time, not from a clock, so a row
  // drained days later still says when it was written.
  const std::string tail = R"("source":"zozorud","submitted_at":"2023-11-14T22:13:20Z"})";
  struct Case {
    std::string payload;
    std::optional<std::string> user;
    std::string row;
  };
  // Text that does not parse passes through unchanged, and an array is just rewritten without
  // spaces. In an object the scenario members and send_anonymously go. When that flag was true,
  // the tester's name, project and session go too and anon-9 replaces "u1". Without the flag an
  // existing tester_id stays, even an empty one when there is no user.
  const Case cases[] = {
      {"not json", anon, "not json"},
      {"[1, 2]", anon, "[1,2]"},
      {R"({"comment":"a","scenario_id":"s","scenario_step_id":"t","scenario_verdict":"v",)"
       R"("send_anonymously":false,"tester_name":"K"})",
       anon, R"({"comment":"a","tester_name":"K","tester_id":"anon-9",)" + tail},
      {R"({"send_anonymously":true,"tester_name":"K","project_name":"P","session_number":3,"tester_id":"u1"})", anon,
       R"({"tester_id":"anon-9",)" + tail},
      {R"({"tester_id":"u1","feedback_queue_id":"k","status":"new"})", anon,
       R"({"feedback_queue_id":"k","status":"new","tester_id":"u1",)" + tail},
      {R"({"tester_id":""})", std::nullopt, R"({"tester_id":"",)" + tail},
  };
  for (const Case& c : cases)
    EXPECT_EQ(feedback::prepare_queued_row(c.payload, c.user, 1'700'000'000), c.row) << c.payload;
  // With no user and no tester_id in the payload none is added, and the negative queue time ends
  // up at the epoch.
  EXPECT_EQ(feedback::prepare_queued_row(R"({"a":1})", std::nullopt, -7),
            R"({"a":1,"source":"zozorud","submitted_at":"1970-01-01T00:00:00Z"})");
}

// ---- submitting ------------------------------------------------------------

TEST_P(Feedback, ASignedInSubmitSendsThePreparedRowAndItsScreenshot) {
  sign_in("u1");
  clock().set("2025-03-04T05:06:07Z");
  // The members here test what preparation drops or overrides: the scenario members, the queue id
  // and the anonymity flag must not reach the table, and "someone-else" must give way to the
  // signed-in user's id.
  const Json payload{{"comment", "the door is wrong"},      {"screen", "boards"},
                     {"screenshot_dataurl", kPng},           {"feedback_queue_id", "fq-1"},
                     {"scenario_id", "s1"},                  {"scenario_step_id", "s1.2"},
                     {"scenario_verdict", "fail"},           {"send_anonymously", false},
                     {"tester_name", "Kari"},                {"tester_id", "someone-else"}};
  ::testing::internal::CaptureStderr();
  const Json answer = submit(payload);
  const std::string log = ::testing::internal::GetCapturedStderr();

  const auto sent = rows();
  ASSERT_EQ(sent.size(), 1u);
  // The test clock stands still during the submit, so both readings behind the screenshot name are
  // this same value and the path can be worked out in advance.
  const uint64_t t = static_cast<uint64_t>(clock().now().unix_nanos);
  const std::string path = "u1/" + feedback::screenshot_name(t, t) + ".png";
  const Json expected{{"comment", "the door is wrong"},
                      {"screen", "boards"},
                      {"tester_id", "u1"},
                      {"tester_name", "Kari"},
                      {"screenshot_storage_path", path},
                      {"source", "zozorud"},
                      {"status", "new"},
                      {"submitted_at", "2025-03-04T05:06:07Z"}};
  // The expected row goes through text and back, so both sides have been built by the same parser
  // before they are compared.
  EXPECT_EQ(sent[0], json::parse(json::write_json(expected)));
  ASSERT_EQ(answer.size(), 4u);
  // The id is made up by the backend, so it is copied from the answer here and checked on its own
  // in the next line.
  EXPECT_EQ(answer, (Json{{"ok", true}, {"queued", false}, {"id", answer["id"]}, {"reason", nullptr}}));
  EXPECT_TRUE(answer["id"].is_string() && !answer["id"].get<std::string>().empty());
  // The first 26 characters reach up to the comma after "queued":false, which pins the order of
  // members in the written answer.
  EXPECT_EQ(json::write_json(answer).substr(0, 26), R"({"ok":true,"queued":false,)");

  // The picture went first, under the user's folder, never replacing one.
  ASSERT_EQ(backend_.count("POST", "/storage/v1/object/feedback-screenshots/" + path), 1u);
  for (const LoggedRequest& r : backend_.requests())
    if (r.target.starts_with("/storage/")) {
      EXPECT_EQ(r.body, std::string("\x89PNG\r\n\x1a\n", 8));
      EXPECT_EQ(http::header_value(r.headers, "Content-Type"), "image/png");
      EXPECT_EQ(http::header_value(r.headers, "x-upsert"), "false");
    }
  EXPECT_NE(log.find("[feedback] screenshot uploaded: " + path + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[feedback] JWT claims: iss= role=authenticated sub=u1 aud=null exp="), std::string::npos) << log;
  EXPECT_NE(log.find("[feedback] submitted ok server_id=" + answer["id"].get<std::string>() + "\n"), std::string::npos);
  EXPECT_TRUE(queue().empty());

  // The same instant again: the object exists (409), the row goes without it.
  backend_.script("POST", kRows, {{201, {}, "[{}]"}});
  ::testing::internal::CaptureStderr();
  // The scripted reply holds a row without an id. That still counts as delivered, so "ok" stays
  // true and the id is null.
  EXPECT_EQ(submit(payload), (Json{{"ok", true}, {"queued", false}, {"id", nullptr}, {"reason", nullptr}}));
  const std::string again = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(again.find("[feedback] screenshot upload failed (continuing without): upload feedback-screenshots/" + path +
                       ": 409 "),
            std::string::npos)
      << again;
  EXPECT_FALSE(rows().back().contains("screenshot_storage_path"));
  struct stat st {};
  // queue() opens the file just when it already exists, so the file found here was made by the
  // submit, although nothing stayed in it. The mask 0777 drops the file type bits and leaves the
  // permissions, which must be read and write for the owner alone.
  ASSERT_EQ(::stat(db_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_P(Feedback, APayloadThatIsNotJsonIsQueuedAsItCame) {
  sign_in();
  ::testing::internal::CaptureStderr();
  // Parsing fails before any request for the row is made, so the raw text is what gets queued and
  // the reason names the parse error.
  const Json answer = submit_text("{not json");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["queued"], true);
  EXPECT_EQ(answer["id"], nullptr);
  ASSERT_TRUE(answer["reason"].is_string());
  EXPECT_TRUE(answer["reason"].get<std::string>().starts_with("parse payload: ")) << answer;
  EXPECT_NE(log.find("[feedback] prepare failed: parse payload: "), std::string::npos) << log;
  const auto items = queue();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].payload, "{not json");
  // No feedback_queue_id can be read from such text, so the id is derived from the clock. The
  // expectation holds because the test clock has not moved since the submit.
  EXPECT_EQ(items[0].id, feedback::generated_key(clock().now()));
  EXPECT_EQ(items[0].enqueued_at, unix_seconds(clock().now()));
  EXPECT_TRUE(rows().empty());
}

TEST_P(Feedback, AFailedDeliveryKeepsThePreparedRow) {
  // A scripted reply goes on answering later requests, as the five drains on one 400 in the retry
  // test show, so it has to be cleared before the drain below can succeed.
  backend_.script("POST", kRows, {{500, {}, R"({"message":"down"})"}});
  const Json answer = submit(Json{{"comment", "c"},
                                  {"screenshot_dataurl", kPng},
                                  {"send_anonymously", true},
                                  {"tester_name", "Kari"},
                                  {"project_name", "Villa"},
                                  {"session_number", 4}});
  EXPECT_EQ(answer, (Json{{"ok", false},
                          {"queued", true},
                          {"id", nullptr},
                          {"reason", R"(insert tester_feedback: 500 {"message":"down"})"}}));
  const auto items = queue();
  ASSERT_EQ(items.size(), 1u);
  // The queue holds the prepared row, not the payload as submitted. The picture was uploaded
  // before the row failed, so its path has replaced the data URL and a drain need not upload it
  // again.
  const Json kept = json::parse(items[0].payload);
  EXPECT_FALSE(kept.contains("screenshot_dataurl"));
  EXPECT_FALSE(kept.contains("tester_name"));
  EXPECT_FALSE(kept.contains("project_name"));
  EXPECT_FALSE(kept.contains("session_number"));
  // The flag has to survive in the queue, because the drain reads it to choose the anonymous
  // identity. It is taken out when the row is sent.
  EXPECT_EQ(kept["send_anonymously"], true);
  EXPECT_EQ(kept["status"], "new");
  const std::string sub = *auth::jwt_sub(*stored(keys::kAnonAccessToken));
  EXPECT_TRUE(kept["screenshot_storage_path"].get<std::string>().starts_with(sub + "/")) << kept;
  EXPECT_EQ(kept["tester_id"], sub);

  // Drained later, anonymously, still without the tester's fields.
  backend_.script("POST", kRows, {});
  EXPECT_EQ(drain(), 1);
  const Json drained = rows().back();
  EXPECT_FALSE(drained.contains("tester_name"));
  EXPECT_FALSE(drained.contains("send_anonymously"));
  EXPECT_EQ(drained["tester_id"], sub);
  EXPECT_EQ(bearers(kRows).back(), "Bearer " + *stored(keys::kAnonAccessToken));
  EXPECT_TRUE(queue().empty());
}

// ---- identities ------------------------------------------------------------

TEST_P(Feedback, TheAnonymousIdentityIsMintedOnceAndStripsTheTester) {
  ::testing::internal::CaptureStderr();
  // Asks for anonymity outright and finds no identity stored, so one is minted. The second submit
  // reaches the same identity by another route, since nobody is signed in.
  const Json first = submit(Json{{"comment", "a"}, {"tester_name", "K"}, {"project_name", "P"},
                                 {"session_number", 1}, {"send_anonymously", true}});
  const Json second = submit(Json{{"comment", "b"}, {"tester_name", "K"}});  // nobody signed in
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(second["ok"], true);
  EXPECT_EQ(backend_.count("POST", kSignup), 1u);
  const std::string minted = "[feedback] minted a new anonymous feedback identity\n";
  ASSERT_NE(log.find(minted), std::string::npos) << log;
  // The second search starts one character after the first hit, so npos means that the line was
  // logged exactly once.
  EXPECT_EQ(log.find(minted, log.find(minted) + 1), std::string::npos) << log;
  EXPECT_NE(log.find("[get_access_token] no token found in keychain"), std::string::npos);
  const auto sent = rows();
  ASSERT_EQ(sent.size(), 2u);
  for (const char* member : {"tester_name", "project_name", "session_number"}) EXPECT_FALSE(sent[0].contains(member));
  EXPECT_EQ(sent[1]["tester_name"], "K") << "only a payload asking for anonymity loses the tester";
  const std::string sub = *auth::jwt_sub(*stored(keys::kAnonAccessToken));
  EXPECT_EQ(sent[0]["tester_id"], sub);
  EXPECT_EQ(sent[1]["tester_id"], sub);
}

TEST_P(Feedback, TwoNeedsAtOnceMintOneIdentity) {
  // The delay keeps the first signup open for 200 ms, long enough for the other threads to ask
  // while no identity is stored yet.
  backend_.set_auth_delay(200ms);
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  // Sized before the threads start, so each one writes to its own slot and no lock is needed.
  std::vector<std::string> tokens(kThreads);
  std::vector<std::thread> threads;
  const Clock now = clock().as_clock();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // A failure puts its error text in the slot, so it appears as a mismatch in the comparison
      // below instead of being lost in the thread.
      Expected<std::string> token = feedback::anonymous_identity(now);
      tokens[i] = token ? *token : token.error();
    });
  for (auto& t : threads) t.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(backend_.count("POST", kSignup), 1u);
  for (const std::string& t : tokens) EXPECT_EQ(t, *stored(keys::kAnonAccessToken));
  // The whole log is compared, so a second minting or any complaint from the waiting threads would
  // fail the test.
  EXPECT_EQ(log, "[feedback] minted a new anonymous feedback identity\n");
}

TEST_P(Feedback, ATokenAboutToExpireIsRenewedFirst) {
  const supabase::TokenPair pair = sign_in();
  const int64_t exp = exp_of(pair.access_token);
  clock().set(at_seconds(exp - 61));  // still more than 60 s: sent as it is
  submit(Json{{"comment", "a"}});
  EXPECT_EQ(backend_.count("POST", kRefresh), 0u);
  EXPECT_EQ(bearers(kRows).back(), "Bearer " + pair.access_token);

  // With 30 seconds left the token is inside the 60 second margin, so it is renewed before the row
  // goes out, and that same submit already carries the new token.
  clock().set(at_seconds(exp - 30));
  ::testing::internal::CaptureStderr();
  submit(Json{{"comment", "b"}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(backend_.count("POST", kRefresh), 1u);
  const std::string renewed = *stored(keys::kAccessToken);
  EXPECT_NE(renewed, pair.access_token);
  EXPECT_EQ(bearers(kRows).back(), "Bearer " + renewed);
  EXPECT_NE(log.find("[feedback] token expired/near-expiry; refreshing\n"), std::string::npos) << log;
  // A renewal leaves the same user signed in, so it is not announced. The event is expected where
  // the session is lost, as the dead session test checks.
  EXPECT_FALSE(emitted("mosk:auth-changed"));

  // The anonymous identity follows the same rule.
  ASSERT_TRUE(feedback::anonymous_identity(clock().as_clock()));
  const std::string anon = *stored(keys::kAnonAccessToken);
  clock().set(at_seconds(exp_of(anon) - 10));
  EXPECT_NE(feedback::usable_anonymous_token(clock().as_clock()), anon);
  // One refresh came from the signed-in token above and one from the anonymous token here. Both
  // kinds are renewed at the same endpoint.
  EXPECT_EQ(backend_.count("POST", kRefresh), 2u);
  // A token without claims or with a fractional expiry is never fresh.
  EXPECT_FALSE(feedback::is_fresh("no-claims", Timestamp{}));
  EXPECT_FALSE(feedback::is_fresh("e30." + std::string("eyJleHAiOjEuNX0") + ".s", Timestamp{}));  // {"exp":1.5}
  // Timestamp{} is the epoch, so the exp value is also the number of seconds left. 61 is fresh and
  // 60 is not: the margin must be exceeded, not just reached.
  EXPECT_TRUE(feedback::is_fresh("e30." + std::string("eyJleHAiOjYxfQ") + ".s", Timestamp{}));   // {"exp":61}
  EXPECT_FALSE(feedback::is_fresh("e30." + std::string("eyJleHAiOjYwfQ") + ".s", Timestamp{}));  // {"exp":60}
}

TEST_P(Feedback, ADeadSessionIsClearedOnceAndTheFeedbackGoesAnonymously) {
  const supabase::TokenPair pair = sign_in();
  // The clock stands exactly at the expiry, so the submit must try a renewal before it can use the
  // token.
  clock().set(at_seconds(exp_of(pair.access_token)));
  backend_.script("POST", kRefresh, {{400, {}, R"({"error":"INVALID_GRANT","error_description":"gone"})"}});
  ::testing::internal::CaptureStderr();
  const Json answer = submit(Json{{"comment", "a"}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The profile goes together with both tokens. If it stayed, the app would still hold a user's
  // profile with no session behind it.
  EXPECT_EQ(stored(keys::kAccessToken), std::nullopt);
  EXPECT_EQ(stored(keys::kRefreshToken), std::nullopt);
  EXPECT_EQ(stored(keys::kProfileJson), std::nullopt);
  EXPECT_TRUE(emitted("mosk:auth-changed"));
  EXPECT_NE(log.find("[feedback] token refresh failed: refresh returned 400: "), std::string::npos) << log;
  EXPECT_NE(log.find("[feedback] refresh token dead \u2014 clearing keychain\n"), std::string::npos) << log;
  EXPECT_EQ(answer["ok"], true) << "sent with the anonymous identity instead";
  EXPECT_EQ(rows().back()["tester_id"], *auth::jwt_sub(*stored(keys::kAnonAccessToken)));
}

TEST_P(Feedback, ARenewalThatMayPassKeepsTheOldToken) {
  const supabase::TokenPair pair = sign_in();
  const supabase::TokenPair anon = backend_.issue_session("anon-1");
  // The pair is stored directly rather than minted, so the signup counted at the end can come from
  // nothing but the replacement of the dead identity.
  ASSERT_TRUE(platform::keychain_set(keys::kAnonAccessToken, anon.access_token));
  ASSERT_TRUE(platform::keychain_set(keys::kAnonRefreshToken, anon.refresh_token));
  clock().set(at_seconds(exp_of(pair.access_token)));
  std::string dead_base;
  {
    // The backend is started just to obtain an address and is gone at the end of the block.
    // Requests to that address then fail to connect, which is an error that may pass, not a
    // refusal.
    FakeBackend gone;
    dead_base = gone.base_url();
  }
  ScopedEnv dead("MOSK_SUPABASE_URL", dead_base);
  ::testing::internal::CaptureStderr();
  // The token functions are called directly, because through a submit the failed connection would
  // hide which token had been chosen.
  Expected<std::string> signed_in = feedback::signed_in_token(shell(), clock().as_clock());
  std::optional<std::string> anonymous = feedback::usable_anonymous_token(clock().as_clock());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(*signed_in, pair.access_token);
  EXPECT_EQ(anonymous, anon.access_token);
  // The refresh token has to stay, or a moment without network would sign the user out for good.
  EXPECT_EQ(stored(keys::kRefreshToken), pair.refresh_token);
  EXPECT_NE(log.find("[feedback] token refresh failed: refresh request: "), std::string::npos) << log;
  EXPECT_NE(log.find("[feedback] anonymous token refresh transient failure, reusing stale token: refresh request: "),
            std::string::npos)
      << log;
  EXPECT_FALSE(emitted("mosk:auth-changed"));

  // A dead anonymous token is reported and left for a new identity.
  backend_.script("POST", kRefresh, {{400, {}, "Invalid Refresh Token: Already Used"}});
  ScopedEnv live("MOSK_SUPABASE_URL", backend_.base_url());
  ::testing::internal::CaptureStderr();
  // The refusal is plain text rather than JSON and is still recognised as final, so no token is
  // returned, where the connection failure above gave back the stale one.
  EXPECT_EQ(feedback::usable_anonymous_token(clock().as_clock()), std::nullopt);
  const std::string dead_log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(dead_log.find("[feedback] anonymous refresh token dead: refresh returned 400"), std::string::npos)
      << dead_log;
  // Unlike a dead signed-in session, the dead anonymous pair is not cleared at this point.
  // anonymous_identity below replaces it with a newly minted one.
  EXPECT_EQ(stored(keys::kAnonRefreshToken), anon.refresh_token);
  Expected<std::string> fresh = feedback::anonymous_identity(clock().as_clock());
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, anon.access_token);
  EXPECT_EQ(backend_.count("POST", kSignup), 1u);
}

// ---- draining --------------------------------------------------------------

TEST_P(Feedback, AnEmptyQueueDrainsNothingAndTouchesNoIdentity) {
  const supabase::TokenPair pair = sign_in();
  clock().set(at_seconds(exp_of(pair.access_token)));  // stale: a drain with items would renew it
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Neither a renewal nor a signup was attempted: the drain finds the queue empty before it looks
  // for a token.
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_EQ(stored(keys::kAnonAccessToken), std::nullopt);
}

TEST_P(Feedback, TheRetryPolicyCountsOnlyPermanentRefusals) {
  sign_in();
  struct Case {
    ScriptedReply reply;
    // Whether one such reply raises the item's retries from 0 to 1.
    bool counts;
  };
  // The first three are policy refusals, which a later sign-in or a server change can cure. 429
  // and 500 are passing trouble. The plain 400 is about the row itself, so it alone uses up a
  // retry.
  const Case cases[] = {
      {{401, {}, R"({"message":"JWT expired"})"}, false},
      {{403, {}, R"({"message":"forbidden"})"}, false},
      {{400, {}, R"({"code":"42501","message":"new row violates row-level security policy"})"}, false},
      {{429, {}, R"({"message":"slow down"})"}, false},
      {{500, {}, R"({"message":"down"})"}, false},
      {{400, {}, R"({"message":"bad column"})"}, true},
  };
  for (const Case& c : cases) {
    queue_items({Json{{"comment", "x"}}});
    backend_.script("POST", kRows, {c.reply});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(drain(), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    auto items = queue();
    ASSERT_EQ(items.size(), 1u) << c.reply.status;
    EXPECT_EQ(items[0].retries, c.counts ? 1 : 0) << c.reply.status << " " << c.reply.body;
    if (c.reply.status == 401 || c.reply.status == 403 || c.reply.body.find("42501") != std::string::npos) {
      EXPECT_NE(log.find("[feedback] retry blocked by server policy, keeping: insert tester_feedback: "),
                std::string::npos)
          << log;
    }
    // The next case queues its item under the same id, item-0, so the old row has to go first.
    // This also makes each case start with no retries.
    raw().exec("DELETE FROM feedback_queue");
  }

  // Four refusals are counted; the fifth drops the item.
  queue_items({Json{{"comment", "x"}}});
  backend_.script("POST", kRows, {{400, {}, "bad"}});
  // After drain i the count is i, so the item is still there with 4 after the last round. The next
  // refusal would make it 5, and the item is removed instead. That drain returns 0 as well,
  // because a dropped item was not sent.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(drain(), 0);
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0].retries, i);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(drain(), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(queue().empty());
  EXPECT_NE(log.find("[feedback] dropped stale item item-0 (>=5 non-auth retries): insert tester_feedback: 400 bad\n"),
            std::string::npos)
      << log;
}

TEST_P(Feedback, ADrainSendsWithTheRightIdentityInOrder) {
  const supabase::TokenPair pair = sign_in("u1");
  // Minted before the items are queued, because the third item has to carry this identity's id.
  ASSERT_TRUE(feedback::anonymous_identity(clock().as_clock()));
  const std::string anon_sub = *feedback::stored_anonymous_user();
  // The four items take the ways to an identity in turn: the signed-in user by default, the
  // anonymous one by the flag, the anonymous one because tester_id matches it, and the signed-in
  // token for a row that keeps the foreign id "u0".
  queue_items({Json{{"comment", "mine"}, {"tester_name", "K"}},
               Json{{"comment", "anon"}, {"send_anonymously", true}, {"tester_name", "K"}},
               Json{{"comment", "was anon"}, {"tester_id", anon_sub}},
               Json{{"comment", "kept"}, {"tester_id", "u0"}, {"scenario_id", "s"}}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(drain(), 4);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const auto sent = rows();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["comment"], "mine");
  EXPECT_EQ(sent[0]["tester_id"], "u1");
  EXPECT_EQ(sent[0]["submitted_at"], "2023-11-14T22:13:20Z");
  // A drain does not add a status. The submit puts it in when it prepares a row, and these items
  // were queued without one.
  EXPECT_FALSE(sent[0].contains("status"));
  EXPECT_EQ(sent[1]["tester_id"], anon_sub);
  EXPECT_FALSE(sent[1].contains("tester_name"));
  EXPECT_EQ(sent[2]["tester_id"], anon_sub);
  EXPECT_EQ(sent[3]["tester_id"], "u0");
  EXPECT_FALSE(sent[3].contains("scenario_id"));
  const auto used = bearers(kRows);
  const std::string anon_bearer = "Bearer " + *stored(keys::kAnonAccessToken);
  // The fourth row travels with u1's token although its tester_id is "u0": the token is chosen by
  // whether the id is the anonymous one, and the stored id is left as it was.
  EXPECT_EQ(used, (std::vector<std::string>{"Bearer " + pair.access_token, anon_bearer, anon_bearer,
                                            "Bearer " + pair.access_token}));
  EXPECT_NE(log.find("[feedback] draining 4 queued item(s)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[feedback] drained queued item item-2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[feedback] drain complete: 4 sent\n"), std::string::npos) << log;
  EXPECT_TRUE(queue().empty());
}

TEST_P(Feedback, TwoDrainsAtOnceSendEachItemOnce) {
  sign_in();
  std::vector<Json> payloads;
  for (int i = 0; i < 10; ++i) payloads.push_back(Json{{"comment", "item " + std::to_string(i)}});
  queue_items(payloads);
  // Each reply takes 30 ms, so ten items keep one drain busy for about 300 ms and the other starts
  // in the middle of it.
  backend_.script("POST", kRows, {{201, {}, R"([{"id":"r"}])", 30ms}});
  std::latch start(2);
  int64_t counts[2] = {};
  std::thread a([&] {
    start.arrive_and_wait();
    counts[0] = drain();
  });
  std::thread b([&] {
    start.arrive_and_wait();
    counts[1] = drain();
  });
  a.join();
  b.join();
  EXPECT_EQ(backend_.count("POST", kRows), 10u);
  // How the ten are shared between the drains is left open. One may send them all and the other
  // return 0.
  EXPECT_EQ(counts[0] + counts[1], 10);
  EXPECT_TRUE(queue().empty());
}

TEST_P(Feedback, ASubmitDuringADrainIsQueuedAndTheDrainSendsIt) {
  sign_in();
  queue_items({Json{{"comment", "a"}}, Json{{"comment", "b"}}, Json{{"comment", "c"}}});
  // Three items at 300 ms each keep the drain running for about 900 ms, which leaves time for the
  // submit to arrive and for its insert to wait out the lock.
  backend_.script("POST", kRows, {{201, {}, R"([{"id":"r"}])", 300ms}});
  // Written by the drainer thread and read after its join, so it needs no lock.
  int64_t drained = 0;
  std::thread drainer([&] { drained = drain(); });
  while (backend_.count("POST", kRows) == 0) std::this_thread::sleep_for(5ms);
  // The drain is sending; its file is also held by a writer meanwhile.
  db::Connection holder = raw();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the submit cannot insert its item until
  // the release thread commits about 300 ms later.
  holder.exec("BEGIN IMMEDIATE");
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    holder.exec("COMMIT");
  });
  const Json answer = submit(Json{{"comment", "during"}, {"feedback_queue_id", "fq-during"}});
  release.join();
  drainer.join();
  // The submit does not send the row itself while a drain is running. It reports "ok" as false
  // with this reason, although the item is about to be delivered.
  EXPECT_EQ(answer, (Json{{"ok", false}, {"queued", true}, {"id", nullptr}, {"reason", feedback::kHandedToDrain}}));
  // Three items were queued at the start and the fourth came in during the run, so the drain has
  // to look at the queue again before it ends.
  EXPECT_EQ(drained, 4);
  const auto sent = rows();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3]["comment"], "during");
  EXPECT_TRUE(queue().empty());
}

TEST_P(Feedback, AnInsertWaitsForAnotherWriterOfTheFile) {
  sign_in();
  // Creates the file and its table first, so the lock below is taken on the database that the
  // submit will use.
  ASSERT_TRUE(feedback::open_queue_db(db_file()));
  // The failed delivery is what makes the submit write to the queue at all.
  backend_.script("POST", kRows, {{500, {}, "down"}});
  db::Connection holder = raw();
  holder.exec("BEGIN IMMEDIATE");
  std::thread release([&] {
    std::this_thread::sleep_for(500ms);
    holder.exec("COMMIT");
  });
  // The insert meets the write lock and has to wait up to 500 ms. If it gave up at once, the
  // feedback would be neither sent nor kept.
  const Json answer = submit(Json{{"comment", "while held"}});
  release.join();
  EXPECT_EQ(answer["queued"], true) << answer;
  EXPECT_EQ(queue().size(), 1u);
}

// Runs the fixture's tests for each entry of kStoreKinds, with the kind in the test name. The
// FeedbackRows tests use no store and run once.
INSTANTIATE_TEST_SUITE_P(Both, Feedback, ::testing::ValuesIn(kStoreKinds), store_kind_name);

}  // namespace
}  // namespace mosk::testing
