/*
 * Starts the real program as a child process with its own home and inspector port, and drives its
 * pages through WebKit's remote inspector. A page is found by polling the inspector's HTTP
 * listing, then spoken to over a web socket whose messages pile up in one queue, which the waiting
 * methods search again at each turn of the event loop. A connection must therefore succeed before
 * anything is evaluated or sent. The same child id serves the running check and the final
 * shutdown.
 */
#include "gui/program_fixture.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <thread>

#include "json/record.h"
#include "support/loopback_port.h"

namespace mosk::testing {

namespace fs = std::filesystem;

InspectedPage::InspectedPage(Pump pump, int port) : pump_(std::move(pump)), port_(port), session_(soup_session_new()) {}

// close() comes first so that the socket's handler, which holds this object's address, is gone
// before the session is released.
InspectedPage::~InspectedPage() {
  close();
  g_object_unref(session_);
}

// Drops any earlier connection, so the same object can be connected again after the program
// restarts. The limit applies to each of the three waits (listing, socket, target) separately, so
// a call can take up to three times as long.
bool InspectedPage::connect(std::chrono::milliseconds limit, const std::set<std::string>& except) {
  close();
  const bool listed = pump_([&] {
    // Each page's row names its socket: "/socket/1/2/WebPage".
    const std::string list = fetch("/");
    for (size_t at = list.find("/socket/"); at != std::string::npos; at = list.find("/socket/", at + 1)) {
      const size_t end = list.find("/WebPage", at);
      if (end == std::string::npos) break;
      // Both "/socket/" and "/WebPage" are 8 characters long. For "/socket/1/2/WebPage" found at
      // 0, end is 11, the numbers are the 3 characters from 8, and the path is the first 19.
      const std::string numbers = list.substr(at + 8, end - at - 8);  // "1/2"
      // Anything but digits and slashes means the "/WebPage" found belongs to a later entry, so
      // the search moves on.
      if (numbers.empty() || numbers.find_first_not_of("0123456789/") != std::string::npos) continue;
      const std::string path = list.substr(at, end + 8 - at);
      if (except.contains(path)) continue;
      socket_path_ = path;
      return true;
    }
    return false;
  }, limit);
  if (!listed) return false;
  SoupMessage* message = soup_message_new("GET", ("ws://127.0.0.1:" + std::to_string(port_) + socket_path_).c_str());
  soup_session_websocket_connect_async(
      session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        auto* page = static_cast<InspectedPage*>(self);
        // A failed handshake leaves the socket null, which the wait below tells apart from success
        // once connecting_ is cleared.
        page->socket_ = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        page->connecting_ = false;
      },
      this);
  // Setting this after the call is in time: the callback runs from the event loop, not from within
  // the call that starts the connection.
  connecting_ = true;
  g_object_unref(message);
  if (!pump_([&] { return !connecting_; }, limit) || socket_ == nullptr) return false;
  g_signal_connect(socket_, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* bytes, gpointer self) {
                     gsize size = 0;
                     const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     // The bytes belong to the signal's emitter, so the text is copied into the
                     // queue.
                     static_cast<InspectedPage*>(self)->received_.emplace_back(data, size);
                   }),
                   this);
  // The page's own target is announced first.
  return pump_([&] {
    for (const std::string& text : received_) {
      // There is no break, so when several targets were announced the latest one is addressed.
      const Json m = json::parse(text);
      if (m.value("method", "") == "Target.targetCreated") target_ = m["params"]["targetInfo"]["targetId"];
    }
    return !target_.empty();
  }, limit);
}

// Wraps the command in a second message addressed to the page's target. Both carry the same id,
// and evaluate() reads that id back from last_id_.
void InspectedPage::post(const std::string& method, const Json& params) {
  const int id = ++last_id_;
  const Json inner = {{"id", id}, {"method", method}, {"params", params}};
  const Json outer = {{"id", id},
                      {"method", "Target.sendMessageToTarget"},
                      {"params", {{"targetId", target_}, {"message", inner.dump()}}}};
  soup_websocket_connection_send_text(socket_, outer.dump().c_str());
}

std::optional<Json> InspectedPage::evaluate(const std::string& expression, std::chrono::milliseconds limit) {
  post("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  const int id = last_id_;
  std::optional<Json> value;
  pump_([&] {
    for (const std::string& text : received_) {
      const Json m = json::parse(text);
      // The inspector's direct reply to the outer message bears the same id but no such method;
      // the page's own answer arrives as text inside this event and needs a second parse.
      if (m.value("method", "") != "Target.dispatchMessageFromTarget") continue;
      const Json reply = json::parse(m["params"]["message"].get<std::string>());
      // A result without a value becomes JSON null, so "answered with nothing" stays distinct from
      // no answer at all.
      if (reply.value("id", 0) == id && reply.contains("result")) value = reply["result"]["result"].value("value", Json());
    }
    return value.has_value();
  }, limit);
  return value;
}

std::optional<Json> InspectedPage::settled(const std::string& expression, std::chrono::milliseconds limit) {
  // Each call gets its own global, window.__settled1 then window.__settled2, so a late promise
  // cannot overwrite the slot of a newer call.
  const std::string slot = "window.__settled" + std::to_string(++settled_);
  send(slot + " = null; Promise.resolve(" + expression + ").then((value) => { " + slot +
       " = {value}; }, (e) => { " + slot + " = {rejected: String(e)}; });");
  std::optional<Json> got;
  pump_([&] {
    Json seen = evaluate(slot).value_or(Json());
    // The slot is null until the promise settles, and the value is wrapped in an object, so a
    // promise that settles with null still ends the wait. A rejection has no "value" and is handed
    // back whole.
    if (seen.is_object()) got = seen.contains("value") ? seen["value"] : seen;
    return got.has_value();
  }, limit);
  return got;
}

void InspectedPage::send(const std::string& expression) { post("Runtime.evaluate", {{"expression", expression}}); }

bool InspectedPage::wait_closed(std::chrono::milliseconds limit) {
  return pump_(
      [&] { return socket_ == nullptr || soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_CLOSED; },
      limit);
}

void InspectedPage::close() {
  if (socket_ == nullptr) return;
  // Must precede the unref: if something else still holds the connection, it could otherwise go on
  // appending to received_.
  g_signal_handlers_disconnect_by_data(socket_, this);
  g_object_unref(socket_);
  socket_ = nullptr;
  // Old messages and the old target must go, or the next connect() would take the previous run's
  // target for the new one. The path and the id counter are kept.
  received_.clear();
  target_.clear();
}

std::string InspectedPage::fetch(const std::string& path) {
  SoupMessage* message = soup_message_new("GET", ("http://127.0.0.1:" + std::to_string(port_) + path).c_str());
  // Blocks until the reply is in. On failure the body is null and the text stays empty, which
  // connect() sees as no page listed yet and tries again.
  GBytes* body = soup_session_send_and_read(session_, message, nullptr, nullptr);
  std::string text;
  if (body != nullptr) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    text.assign(data, size);
    g_bytes_unref(body);
  }
  g_object_unref(message);
  return text;
}

GuiProgram::GuiProgram() : inspector_port_(unused_loopback_port()) {}

// Asked to end first, so that it ends its web processes with it.
GuiProgram::~GuiProgram() {
  // Covers a program never started and one a test has already waited for and reset to -1; kill()
  // with -1 would signal every process it may reach.
  if (program_ <= 0) return;
  ::kill(program_, SIGTERM);
  // 200 tries 50 ms apart give the program about 10 seconds before it is killed.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(program_, nullptr, WNOHANG) == program_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(program_, SIGKILL);
  ::waitpid(program_, nullptr, 0);
}

void GuiProgram::start_program(const fs::path& cwd) {
  ASSERT_GT(inspector_port_, 0);
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "mosk";
  const fs::path home = dir_.path() / "home";
  for (const char* folder : {".config", ".local/share", ".cache"}) fs::create_directories(home / folder);
  gchar** env = g_get_environ();
  // g_environ_setenv takes over the array and returns the one to use, hence the reassignment. It
  // is a copy, so the test's own environment is unchanged and the child still inherits the rest,
  // such as the display.
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / ".config").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home / ".local/share").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home / ".cache").c_str(), TRUE);
  env = g_environ_setenv(env, "WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + std::to_string(inspector_port_)).c_str(),
                         TRUE);
  const std::string config = config_dir_.string();
  const gchar* argv[] = {program.c_str(), "--config-dir", config.c_str(), nullptr};
  GError* error = nullptr;
  // Should this test process end unexpectedly, the program ends with it
  // rather than keeping the test's output open.
  auto end_with_parent = [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); };
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would not leave the child for waitpid(), on which
  // running() and the destructor depend. The setup function runs in the child just before the
  // exec, and the death signal it sets survives that exec.
  ASSERT_TRUE(g_spawn_async(cwd.empty() ? nullptr : cwd.c_str(), const_cast<gchar**>(argv), env,
                            G_SPAWN_DO_NOT_REAP_CHILD, end_with_parent, nullptr, &program_, &error))
      << (error != nullptr ? error->message : "spawn failed");
  g_strfreev(env);
}

// With WNOHANG, 0 means the child exists and has not ended. A restart by exec keeps the process
// id, so it still counts as running.
bool GuiProgram::running() const { return ::waitpid(program_, nullptr, WNOHANG) == 0; }

// Needs only the port, so it may be called before the program starts. The page keeps a pointer to
// this fixture and must not outlive it.
InspectedPage GuiProgram::inspect() {
  return InspectedPage([this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return pump_until(done, limit);
  }, inspector_port_);
}

::testing::AssertionResult GuiProgram::open_preview_pages(InspectedPage& main, InspectedPage& preview) {
  using namespace std::chrono_literals;
  if (!main.connect(60s)) return ::testing::AssertionFailure() << "the main page was never listed by the inspector";
  // A page can be listed before its scripts have run, so the bridge is polled for separately.
  if (!pump_until([&] { return main.evaluate("typeof window.__MOSK__") == Json("object"); }, 30s))
    return ::testing::AssertionFailure() << "the main page's bridge never came";
  const std::optional<Json> opened = main.settled("window.__MOSK__.invoke('print_preview_open', {snapshot: '{\"mode\":\"test\"}'})");
  if (opened != Json("print-preview"))
    return ::testing::AssertionFailure() << "print_preview_open answered "
                                         << (opened ? opened->dump() : std::string("nothing in time"));
  // The main page is still listed, so its path is excluded; otherwise the first match could be the
  // main page again.
  if (!preview.connect(30s, {main.path()}))
    return ::testing::AssertionFailure() << "the preview's page was never listed by the inspector";
  if (!pump_until([&] {
        return preview.evaluate("document.readyState === 'complete' && typeof window.__MOSK__ === 'object'") ==
               Json(true);
      }, 30s))
    return ::testing::AssertionFailure() << "the preview's page never loaded with its bridge";
  return ::testing::AssertionSuccess();
}

}  // namespace mosk::testing
