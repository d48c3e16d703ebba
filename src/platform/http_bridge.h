#pragma once
// The loopback HTTP bridge of the headless shell, for clients and browsers on
// the same machine:
//   GET  /…                 the asset table, served as a window's page would be
//   POST /invoke/<command>  JSON object of arguments; header X-Mosk-Window
//                           names the calling window ("main" by default);
//                           answers {"ok": <reply>} or {"err": <rejection>}
//   GET  /events            server-sent events, one per emitted event
//                           ("event: NAME", "data: <payload JSON>")
// It listens on 127.0.0.1 only. /invoke and /events require the per-run token
// (header "Authorization: Bearer TOKEN" or "X-Mosk-Token: TOKEN"; for
// /events, whose browser client cannot set headers, also "?token=TOKEN").
// Requests from another origin, or naming another host, are refused.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "assets/table.h"
#include "json/value.h"
#include "platform/bridge_call.h"

namespace httplib {
class Server;
}

namespace mosk::platform {

// A new random token: 64 lower-case hex digits.
std::string new_bridge_token();

class HttpBridge {
 public:
  HttpBridge(const assets::AssetProvider& assets, BridgeInvoke invoke, std::string token);
  ~HttpBridge();
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and returns the port. Throws
  // std::runtime_error when the port cannot be bound.
  int bind(int port);
  // Serves until stop(); call after bind().
  void serve();
  // Ends serve() and every open event stream. Safe from any thread.
  void stop();

  // Sends an event to every open /events stream. Safe from any thread.
  void publish(std::string_view event, const Json& payload);

  // "http://127.0.0.1:PORT/" once bound.
  std::string address() const;
  const std::string& token() const { return token_; }

 private:
  struct Listener {
    std::deque<std::string> frames;
  };
  void route();

  const assets::AssetProvider& assets_;
  BridgeInvoke invoke_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::shared_ptr<Listener>> listeners_;  // REQUIRES: mutex_
  bool stopped_ = false;                           // REQUIRES: mutex_
};

}  // namespace mosk::platform
