/*
 * Drives the line-based JSON command bridge from outside: calls go in as one JSON object per line,
 * and the answers and events that come back are checked line by line. The first test runs the
 * built program, while the bridge tests fork a child that serves the program's commands plus a few
 * test handlers through serve_json_lines. Most of these tests send their calls, close the input,
 * read what is left and expect exit status 0. Answers to synchronous calls are compared by
 * position, and where asynchronous calls make the order uncertain they are matched by id. The last
 * two tests call LineWriter and call_id_text directly in the test process.
 */
#include "platform/json_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "app/commands.h"
#include "dispatch/command_table.h"
#include "dispatch/dispatcher.h"
#include "app/handler_tables.h"
#include "platform/child_process.h"
#include "platform/headless_shell.h"
#include "platform/reply.h"

namespace mosk::platform {
namespace {

using dispatch::Args;
using dispatch::CommandSpec;
using dispatch::Ctx;
using dispatch::FailureForm;
using dispatch::HandlerEntry;
using dispatch::Mode;
using testing::ChildProcess;

Json parse(const std::string& line) { return Json::parse(line); }

// Resolves the running test binary through its /proc link, so the program is found next to it
// whatever the working directory is.
std::filesystem::path mosk_binary() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mosk";
}

// --- the program itself -----------------------------------------------------

TEST(MoskStdio, AnswersUnknownNamesSmokeAndMalformedLinesInOrder) {
  auto exe = mosk_binary();
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no mosk binary beside the tests";
  // The process id in the name keeps test runs that overlap in separate config directories.
  auto dir = std::filesystem::temp_directory_path() / ("mosk-stdio-" + std::to_string(getpid()));
  ChildProcess mosk({exe.string(), "--stdio", "--config-dir", dir.string()});
  // Two hundred open brackets go past the parser's nesting limit, so the expected answer is an
  // error at column 128 and not one about the missing closing brackets.
  std::string deep(200, '[');
  // Each pair is a line to send and the exact answer expected. An empty answer beside a non-empty
  // line marks a parse error whose wording is checked only by its start. The two shell calls must
  // stay last, because the loop below picks them out by position.
  const std::pair<std::string, std::string> exchange[] = {
      {R"({"id":1,"cmd":"file_op"})", R"({"id":1,"err":"Command file_op not found"})"},
      {R"({"id":2,"cmd":"byggesak_correspondence_attachment_open_paths"})",
       R"({"id":2,"err":"Command byggesak_correspondence_attachment_open_paths not found"})"},
      {R"({"id":3,"cmd":"File_open","args":{"path":"a.mosk"}})", R"({"id":3,"err":"Command File_open not found"})"},
      {R"({"id":4,"cmd":"file_open "})", R"({"id":4,"err":"Command file_open  not found"})"},
      {R"({"id":13,"cmd":"project_print_settings_get_all_versions_"})",
       R"({"id":13,"err":"Command project_print_settings_get_all_versions_ not found"})"},
      {R"({"id":"five","cmd":""})", R"({"id":"five","err":"Command  not found"})"},
      {R"({"id":6,"cmd":"__sentry_smoke_panic"})",
       R"({"id":6,"err":"backend crash-capture smoke test: this failure is intentional"})"},
      {"this is not json", ""},
      {"[1,2]", R"({"id":null,"err":"invalid call: a call must be a JSON object"})"},
      {R"({"cmd":"meta_get"})", R"({"id":null,"err":"invalid call: a call needs an `id` that is a number or a string"})"},
      {R"({"id":7})", R"({"id":7,"err":"invalid call: `cmd` must be a string"})"},
      {R"({"id":8,"cmd":5})", R"({"id":8,"err":"invalid call: `cmd` must be a string"})"},
      {R"({"id":9,"cmd":"meta_get","args":[1]})", R"({"id":9,"err":"invalid call: `args` must be a JSON object"})"},
      {R"({"id":10,"cmd":"meta_get","window":"attic"})",
       R"({"id":10,"err":"invalid call: unknown window label \"attic\""})"},
      {deep, R"({"id":null,"err":"invalid call: not JSON: recursion limit exceeded at line 1 column 128"})"},
      {"{\"id\":11,\"cmd\":\"x\xff\"}", ""},
      {"", ""},  // a blank line is skipped
      {R"({"id":12,"cmd":"__sentry_smoke_panic","window":"library"})",
       R"({"id":12,"err":"backend crash-capture smoke test: this failure is intentional"})"},
      // The shell's own commands are answered by the shell, after the
      // permission check, on this bridge too.
      {R"({"id":14,"cmd":"plugin:app|name"})", R"({"id":14,"ok":"Mosk"})"},
      {R"({"id":15,"cmd":"plugin:fs|read_file","args":{"path":"/etc/passwd"}})",
       R"({"id":15,"err":"plugin:fs|read_file not allowed on window \"main\""})"},
  };
  for (auto& [in, out] : exchange) mosk.send(in);
  // The program serves until its input ends, so the input has to be closed before waiting for it
  // to exit.
  mosk.close_input();
  auto lines = mosk.read_all();
  EXPECT_EQ(mosk.wait(), 0);

  // The shell's commands run on their own pool, so the last two answers may
  // come in either order; every other answer keeps the order of the calls.
  const size_t kShellCalls = 2;
  // Counts answers, not table rows: the blank line gets no answer, so the two drift apart after
  // it.
  size_t i = 0;
  // Multisets compare the shell answers without regard to order, yet still notice one that is
  // missing or doubled.
  std::multiset<std::string> shell_expected, shell_answered;
  size_t n = 0;
  for (auto& [in, out] : exchange) {
    if (in.empty()) continue;
    ++n;
  }
  for (auto& [in, out] : exchange) {
    if (in.empty()) continue;
    ASSERT_LT(i, lines.size()) << "no answer to " << in;
    // With 19 non-empty lines and 2 shell calls, answers 0 to 16 are compared in place and answers
    // 17 and 18 are only collected for the comparison after the loop.
    if (i >= n - kShellCalls) {
      shell_expected.insert(out);
      shell_answered.insert(lines[i]);
    } else if (out.empty()) {  // a parse error: the wording is the parser's
      Json j = parse(lines[i]);
      // A call whose id reads before the fault is answered on it.
      EXPECT_EQ(j["id"], in.starts_with(R"({"id":11,)") ? Json(11) : Json()) << lines[i];
      EXPECT_TRUE(j["err"].get<std::string>().starts_with("invalid call: not JSON: ")) << lines[i];
    } else {
      EXPECT_EQ(lines[i], out);
    }
    ++i;
  }
  // Catches surplus output, such as an answer to the blank line.
  EXPECT_EQ(i, lines.size());
  EXPECT_EQ(shell_answered, shell_expected);
}

// --- the bridge with commands of its own, in a forked child ----------------

std::mutex gate_mutex;
std::condition_variable gate_cv;
// Guarded by gate_mutex. The handlers run in the forked child, so opening the gate there leaves
// the parent's copy false and each new child starts with it closed.
bool gate_open = false;

// Holds its call open until test_gate_open runs. The predicate covers both a gate opened before
// the wait begins and a wakeup without cause.
Json gate_wait(const Args&, Ctx&) {
  std::unique_lock lock(gate_mutex);
  gate_cv.wait(lock, [] { return gate_open; });
  return "gate";
}
Json gate_open_now(const Args&, Ctx&) {
  {
    // The flag changes under the lock so that a waiter which has just seen it false cannot miss
    // the notification before it goes to sleep.
    std::lock_guard lock(gate_mutex);
    gate_open = true;
  }
  gate_cv.notify_all();
  return nullptr;
}
Json now(const Args&, Ctx&) { return "now"; }
// The delay keeps the call running while the bridge meets the end of its input.
Json slow(const Args&, Ctx&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return "slow";
}
// Echoes what the bridge made of the call. A missing or mistyped newName fails inside get and
// becomes the error answer, while an absent or null note comes back as null.
Json rename(const Args& a, Ctx& ctx) {
  auto name = a.get<std::string>("newName");
  auto note = a.get_opt<std::string>("note");
  return Json{{"newName", name}, {"note", note ? Json(*note) : Json()}, {"window", ctx.window}};
}
// Emits before it returns, so the event line is written ahead of the call's own answer.
Json emit(const Args&, Ctx& ctx) {
  ctx.shell.emit("pins:updated", Json{{"count", 2}});
  return "emitted";
}

// Each name here must have an entry of the same name in kTestHandlers. The Mode decides whether a
// call may be overtaken: Async calls can answer late, Sync ones answer in turn.
constexpr CommandSpec kTestSpecs[] = {
    {"test_gate_wait", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_gate_open", 1, Mode::Sync, FailureForm::BareText, 0, false},
    {"test_now_async", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_slow_async", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_rename_sync", 1, Mode::Sync, FailureForm::BareText, 0, true},
    {"test_emit_event", 1, Mode::Sync, FailureForm::BareText, 0, false},
};
constexpr HandlerEntry kTestHandlers[] = {
    {"test_gate_wait", gate_wait},    {"test_gate_open", gate_open_now},     {"test_now_async", now},
    {"test_slow_async", slow},        {"test_rename_sync", rename},          {"test_emit_event", emit},
};

// The program's own commands plus the test commands, served on the child's
// standard input and output.
int serve_test_commands(BridgeOptions options) {
  // A copy, because the test commands are appended to the program's own list.
  std::vector<CommandSpec> specs(dispatch::command_specs().begin(), dispatch::command_specs().end());
  specs.insert(specs.end(), std::begin(kTestSpecs), std::end(kTestSpecs));
  auto handlers = app::area_handler_tables();
  handlers.push_back(kTestHandlers);
  // Answers and events go through this one writer. It is declared before the shell because the
  // shell's callback keeps a reference to it, and locals are destroyed in reverse order.
  LineWriter out(1);
  HeadlessShell shell("/tmp", "/tmp", [&out](std::string_view e, const Json& p) { out.event(e, p); });
  state::AppStates states;
  dispatch::Dispatcher dispatcher(specs, handlers, states, shell);
  serve_json_lines(0, out, dispatcher.bridge_invoke(), options);
  return 0;
}

// The options are captured by value, so the child's function does not depend on the caller's
// object.
ChildProcess bridge_child(BridgeOptions options = {}) {
  return ChildProcess([options] { return serve_test_commands(options); });
}

// All four calls are synchronous, so the answers can be checked by position. Between them they
// cover a missing key, a wrong type, a null optional, an extra key that is ignored, and the
// window, which is "main" when the call names none.
TEST(JsonLinesBridge, ArgumentTexts) {
  auto child = bridge_child();
  child.send(R"({"id":1,"cmd":"test_rename_sync"})");
  child.send(R"({"id":2,"cmd":"test_rename_sync","args":{"newName":5}})");
  child.send(R"({"id":3,"cmd":"test_rename_sync","args":{"newName":"Bad","note":null}})");
  child.send(R"({"id":4,"window":"fonts","cmd":"test_rename_sync","args":{"newName":"Bad","note":"n","other":[1]}})");
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(parse(lines[0]), (Json{{"id", 1},
                                  {"err", "invalid args `newName` for command `test_rename_sync`: command "
                                          "test_rename_sync missing required key newName"}}));
  EXPECT_EQ(parse(lines[1]), (Json{{"id", 2},
                                  {"err", "invalid args `newName` for command `test_rename_sync`: invalid type: "
                                          "integer `5`, expected a string"}}));
  EXPECT_EQ(parse(lines[2])["ok"], (Json{{"newName", "Bad"}, {"note", nullptr}, {"window", "main"}}));
  EXPECT_EQ(parse(lines[3])["ok"], (Json{{"newName", "Bad"}, {"note", "n"}, {"window", "fonts"}}));
}

TEST(JsonLinesBridge, AsynchronousCallsAnswerOutOfOrderWhileSynchronousOnesAnswerAtOnce) {
  auto child = bridge_child();
  child.send(R"({"id":1,"cmd":"test_gate_wait"})");
  child.send(R"({"id":2,"cmd":"test_now_async"})");
  child.send(R"({"id":3,"cmd":"test_rename_sync","args":{"newName":"x"}})");
  std::set<int> first;
  // Exactly two lines are read here. A third read would block, since call 1 cannot answer until
  // call 4 is sent below.
  for (int i = 0; i < 2; ++i) {
    auto line = child.read_line();
    ASSERT_TRUE(line);
    first.insert(parse(*line)["id"].get<int>());
  }
  EXPECT_EQ(first, (std::set<int>{2, 3}));  // call 1 is still waiting
  child.send(R"({"id":4,"cmd":"test_gate_open"})");
  child.close_input();
  auto rest = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(rest.size(), 2u);
  // Once the gate opens, calls 1 and 4 may answer in either order, so the answers are looked up by
  // id.
  std::map<int, Json> answers;
  for (auto& l : rest) answers[parse(l)["id"].get<int>()] = parse(l);
  EXPECT_EQ(answers[1]["ok"], "gate");
  EXPECT_TRUE(answers[4]["ok"].is_null());
}

// Both calls are likely still sleeping when the input closes; each must still be answered before
// the child exits with 0.
TEST(JsonLinesBridge, EndOfInputWaitsForCallsInFlight) {
  auto child = bridge_child();
  child.send(R"({"id":1,"cmd":"test_slow_async"})");
  child.send(R"({"id":2,"cmd":"test_slow_async"})");
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), 2u);
  for (auto& l : lines) EXPECT_EQ(parse(l)["ok"], "slow");
}

TEST(JsonLinesBridge, SmokeFailsAndTheNextCallSucceeds) {
  auto child = bridge_child();
  child.send(R"({"id":1,"cmd":"__sentry_smoke_panic"})");
  child.send(R"({"id":2,"cmd":"test_now_async"})");
  child.send(R"({"id":3,"cmd":"__sentry_smoke_panic"})");
  child.send(R"({"id":4,"cmd":"test_rename_sync","args":{"newName":"after"}})");
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), 4u);
  // Call 2 is asynchronous and may be overtaken by the calls after it, hence the lookup by id.
  std::map<int, Json> answers;
  for (auto& l : lines) answers[parse(l)["id"].get<int>()] = parse(l);
  EXPECT_EQ(answers[1]["err"], std::string(app::kSmokeFailureText));
  EXPECT_EQ(answers[2]["ok"], "now");
  EXPECT_EQ(answers[3]["err"], std::string(app::kSmokeFailureText));
  EXPECT_EQ(answers[4]["ok"]["newName"], "after");
}

TEST(JsonLinesBridge, EventsGoOutAsTheirOwnLines) {
  auto child = bridge_child();
  child.send(R"({"id":1,"cmd":"test_emit_event"})");
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"event":"pins:updated","payload":{"count":2}})");
  EXPECT_EQ(lines[1], R"({"id":1,"ok":"emitted"})");
}

TEST(JsonLinesBridge, OverlongLineIsRejectedAndReadingGoesOn) {
  BridgeOptions options;
  options.max_line_bytes = 1000;
  auto child = bridge_child(options);
  // The line is just over 200,000 bytes against a limit of 1000. The answer must report its full
  // length, and its id is null although the line starts with one, so the id is not looked for in
  // an overlong line.
  std::string big = R"({"id":1,"cmd":"test_rename_sync","args":{"newName":")" + std::string(200000, 'x') + R"("}})";
  child.send(big);
  child.send(R"({"id":2,"cmd":"test_rename_sync","args":{"newName":"small"}})");
  child.send(std::string(999, ' ') + "x");  // 1000 bytes: not too long, just not JSON
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(parse(lines[0]), (Json{{"id", nullptr},
                                  {"err", "invalid call: line of " + std::to_string(big.size()) +
                                              " bytes is longer than the limit of 1000 bytes"}}));
  EXPECT_EQ(parse(lines[1])["ok"]["newName"], "small");
  EXPECT_TRUE(parse(lines[2])["err"].get<std::string>().starts_with("invalid call: not JSON"));
}


TEST(JsonLinesBridge, IdsComeBackAsTheCallerWroteThem) {
  auto child = bridge_child();
  // The first two ids differ only in their last digit, which a double could not keep apart, and
  // 1.50E+1 would be printed differently after a round trip through a number. The answers must
  // therefore repeat the id's own text.
  const std::pair<std::string, std::string> exchange[] = {
      {R"({"id":123456789012345678901234567890,"cmd":"test_rename_sync","args":{"newName":"a"}})",
       R"({"id":123456789012345678901234567890,"ok":{"newName":"a","note":null,"window":"main"}})"},
      {R"({"id":123456789012345678901234567891,"cmd":"test_rename_sync","args":{"newName":"b"}})",
       R"({"id":123456789012345678901234567891,"ok":{"newName":"b","note":null,"window":"main"}})"},
      {R"({ "cmd":"test_gate_open", "id" : 1.50E+1 })", R"({"id":1.50E+1,"ok":null})"},
      {R"({"id":"x\u0041\"y","cmd":"test_gate_open"})", R"({"id":"x\u0041\"y","ok":null})"},
      {R"({"id":-0,"cmd":"test_gate_open"})", R"({"id":-0,"ok":null})"},
      // The later of two ids is the call's, as the parsed call reads it.
      {R"({"id":1,"id":2,"cmd":"test_gate_open"})", R"({"id":2,"ok":null})"},
  };
  for (const auto& [call, _] : exchange) child.send(call);
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), std::size(exchange));
  // Raw lines are compared, because parsing them would hide a change in how the id is written.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], exchange[i].second) << exchange[i].first;
}

TEST(JsonLinesBridge, ACallThatCannotBeReadIsAnsweredOnItsIdWhenTheIdReads) {
  auto child = bridge_child();
  // Numbers such as 1e400 do not fit a double, so the parser rejects the whole call. The id is
  // still found before or after such a number, but an array, true, a missing id or a call that is
  // not an object gives null.
  const std::pair<std::string, std::string> exchange[] = {
      {R"({"id":7,"cmd":"test_rename_sync","args":{"newName":"x","value":1e400}})", "7"},
      {R"({"args":{"value":-1e400},"cmd":"test_rename_sync","id":"late"})", R"("late")"},
      {R"({"id":99999999999999999999,"cmd":"test_rename_sync","args":{"v":[1e999]}})", "99999999999999999999"},
      {R"({"id":8,"cmd":"test_rename_sync","args":{"v":1})", "8"},  // cut short: the id was read before the end
      {R"({"id":[8],"args":{"v":1e400}})", "null"},
      {R"({"id":true,"args":{"v":1e400}})", "null"},
      {R"({"args":{"v":1e400}})", "null"},
      {R"(["id",8,1e400])", "null"},
  };
  for (const auto& [call, _] : exchange) child.send(call);
  child.close_input();
  auto lines = child.read_all();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(lines.size(), std::size(exchange));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string head = "{\"id\":" + exchange[i].second + ",\"err\":\"invalid call: not JSON: ";
    EXPECT_TRUE(lines[i].starts_with(head)) << exchange[i].first << " -> " << lines[i];
  }
  EXPECT_TRUE(lines[0].starts_with(R"({"id":7,"err":"invalid call: not JSON: number out of range at line 1 column )"))
      << lines[0];
}

// A large answer of ready text written into a pipe while events are written
// from another thread: the reader, slow to start, gets the answer as one
// whole line and every event as a line of its own. The pipe was widened.
TEST(LineWriter, ALargeAnswerThroughAPipeArrivesWholeBetweenEventLines) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LineWriter out(fds[1]);
  // Stays 0 when the system limit cannot be read, which skips the capacity check. 65536 bytes is
  // the usual Linux pipe size, so a larger value shows that the writer widened the pipe.
  long allowed = 0;
  if (FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    if (std::fscanf(f, "%ld", &allowed) != 1) allowed = 0;
    std::fclose(f);
  }
  if (allowed > 65536) {
    EXPECT_GT(::fcntl(fds[1], F_GETPIPE_SZ), 65536);
  }

  std::string text = "[";
  // Makes close to 20 MB of text, far more than the pipe holds, so the answer cannot be written in
  // one go and events get every chance to cut into it.
  for (int i = 0; i < 200'000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + std::string(90, 'x') + "\"";
  text += "]";
  const Json answer = reply::json_text(text);
  std::thread events([&] {
    for (int i = 0; i < 300; ++i) out.event("tick", Json{{"n", i}});
  });
  std::thread big([&] { out.answer_text("7", true, answer); });

  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pipe fills
  std::string got;
  size_t lines = 0;
  char buf[4096];
  // Stops at 301 newlines, 300 events and one answer. Waiting for end of file would hang, as this
  // process still holds the write end open.
  while (lines < 301) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
    lines += static_cast<size_t>(std::count(buf, buf + n, '\n'));
  }
  // Both threads borrow the writer and write to fds[1], so they are joined before the descriptors
  // are closed.
  events.join();
  big.join();
  ::close(fds[0]);
  ::close(fds[1]);

  // One thread sends the events, so their numbers must rise from 0 without a gap, while the answer
  // may fall anywhere between them.
  int next_event = 0, answers = 0;
  size_t start = 0;
  for (size_t nl; (nl = got.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string_view line(got.data() + start, nl - start);
    if (line.starts_with("{\"id\":7,")) {
      ++answers;
      // Checked as a plain condition, so a mismatch does not print the huge line.
      EXPECT_TRUE(line == "{\"id\":7,\"ok\":" + text + "}");
    } else {
      EXPECT_EQ(line, "{\"event\":\"tick\",\"payload\":{\"n\":" + std::to_string(next_event++) + "}}");
    }
  }
  // Nothing may follow the last newline.
  EXPECT_EQ(start, got.size());
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(next_event, 300);
}

// The result is the id's source text, with a string's quotes kept. Nested ids do not count, a null
// id reads as none, and an id ahead of an unreadable number is still returned.
TEST(CallIdText, ReadsTheTopLevelIdOnly) {
  EXPECT_EQ(call_id_text(R"({"args":{"id":5},"id":6})"), "6");
  EXPECT_EQ(call_id_text(R"({"args":{"id":5}})"), std::nullopt);
  EXPECT_EQ(call_id_text(R"(  {"id" :  "a b" , "x":1e400})"), R"("a b")");
  EXPECT_EQ(call_id_text(R"({"id":null})"), std::nullopt);
  EXPECT_EQ(call_id_text("not json"), std::nullopt);
  EXPECT_EQ(call_id_text(""), std::nullopt);
}

}  // namespace
}  // namespace mosk::platform
