#pragma once
// build/mosk run beside the window tests as a person runs it: on this run's
// display, in a scratch home of its own, with WebKit's remote inspector
// serving its pages on a loopback port (WEBKIT_INSPECTOR_HTTP_SERVER), so a
// test reaches a page as a developer inspects it and the program's windows
// through the display server.
#include <libsoup/soup.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "gui/gui_fixture.h"
#include "json/value.h"

namespace mosk::testing {

// One page of the program as the inspector serves it over HTTP and a web
// socket: scripts evaluated in the page, their values.
class InspectedPage {
 public:
  // `pump` turns the event loop until its condition holds or the time is up.
  using Pump = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;
  InspectedPage(Pump pump, int port);
  ~InspectedPage();
  InspectedPage(const InspectedPage&) = delete;
  InspectedPage& operator=(const InspectedPage&) = delete;

  // Waits until a page other than those of `except` (their socket paths) is
  // listed and connects to the first such one.
  bool connect(std::chrono::milliseconds limit, const std::set<std::string>& except = {});
  // The socket path of the page connected to ("/socket/1/1/WebPage").
  const std::string& path() const { return socket_path_; }
  // The value of `expression` in the page, or none when no answer came. A
  // promise is not waited for (the inspector answers it as an object).
  std::optional<Json> evaluate(const std::string& expression,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The value a promise of `expression` settles with ({"rejected": text}
  // when it is rejected), or none when it has not settled in time.
  std::optional<Json> settled(const std::string& expression,
                              std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends `expression` to the page without waiting for anything.
  void send(const std::string& expression);
  // Waits until the program closed the connection (its run ended).
  bool wait_closed(std::chrono::milliseconds limit);
  void close();

 private:
  std::string fetch(const std::string& path);
  void post(const std::string& method, const Json& params);

  Pump pump_;
  int port_;
  SoupSession* session_;
  SoupWebsocketConnection* socket_ = nullptr;
  bool connecting_ = false;
  std::deque<std::string> received_;
  std::string socket_path_;
  std::string target_;
  int last_id_ = 0;
  int settled_ = 0;
};

class GuiProgram : public GuiTest {
 protected:
  GuiProgram();
  ~GuiProgram() override;

  // Starts build/mosk (beside this test program) with the test's
  // configuration folder, in the working folder `cwd` (none: this one's).
  void start_program(const std::filesystem::path& cwd = {});
  // Whether the program is still running (as the same process).
  bool running() const;
  // A page of the program's, through its inspector; not yet connected.
  InspectedPage inspect();
  // Connects `main` to the main page, opens the print preview from it and
  // connects `preview` to the preview's page, each page's bridge ready.
  ::testing::AssertionResult open_preview_pages(InspectedPage& main, InspectedPage& preview);

  const int inspector_port_;
  GPid program_ = -1;
};

}  // namespace mosk::testing
