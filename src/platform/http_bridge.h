#pragma once
// The loopback HTTP bridge of the headless shell, for clients and browsers on
// the same machine:
//   GET  /…                 the asset table, served as a window's page would be
//   POST /invoke/<command>  JSON object of arguments; header X-Mosk-Window
//                           names the calling window ("main" by default);
//                           answers {"ok": <reply>} or {"err": <rejection>};
//                           a command that answers raw bytes (a PDF) answers
//                           them as the body, application/octet-stream
//   GET  /events            server-sent events, one per emitted event
//                           ("event: NAME", "data: <payload JSON>")
// It listens on 127.0.0.1 only. /invoke and /events require the per-run token
// (header "Authorization: Bearer TOKEN" or "X-Mosk-Token: TOKEN"; for
// /events, whose browser client cannot set headers, also "?token=TOKEN").
// Requests from another origin, or naming another host, are refused.
//
// It runs on the event-driven HttpServer: a call waiting for its command, an
// open event stream or a slow client holds no thread, so none of them can
// hold up another call. Its limits: see HttpLimits. Everything but a token
// holder's call is decided on its headers and answered before any body is
// read: a read with a body is answered 413, any other request 404 or 405.
// A call's body over kMaxCallBytes is answered 413; one shorter than its
// Content-Length is never run (the connection closes unanswered when the
// client does, or is answered 408 once the body stops coming); neither runs
// a command. A large call is read for as long as its body keeps coming.
// Range requests are not served in parts: an asset is always sent whole.
// A call's body is read through platform/call_text.h, a slice at a time, its
// pages let go behind: a large data URL in it is held once, as its bytes.
#include <memory>
#include <string>
#include <string_view>

#include "assets/table.h"
#include "json/value.h"
#include "platform/bridge_call.h"
#include "platform/call_order.h"
#include "platform/http_server.h"

namespace mosk::platform {

// A new random token: 64 lower-case hex digits.
std::string new_bridge_token();

// The server's limits for the bridge: a call's body up to kMaxCallBytes.
inline HttpLimits bridge_limits() { return HttpLimits{.max_body = kMaxCallBytes}; }

class HttpBridge {
 public:
  HttpBridge(const assets::AssetProvider& assets, BridgeInvoke invoke, std::string token,
             HttpLimits limits = bridge_limits());
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and returns the port. Throws
  // std::runtime_error when the port cannot be bound.
  int bind(int port) { return server_.bind(port); }
  // Serves until stop(); call after bind().
  void serve() { server_.serve(); }
  // Ends serve() and every open event stream. Safe from any thread.
  void stop() { server_.stop(); }

  // Sends an event to every open /events stream. Safe from any thread.
  void publish(std::string_view event, const Json& payload);

  // "http://127.0.0.1:PORT/" once bound.
  std::string address() const;
  const std::string& token() const { return token_; }

 private:
  std::optional<HttpResponse> screen(const HttpRequest& request) const;
  void handle(HttpRequest request, HttpServer::Respond respond);

  const assets::AssetProvider& assets_;
  BridgeInvoke invoke_;
  std::shared_ptr<CallOrder> order_ = std::make_shared<CallOrder>();
  std::string token_;
  HttpServer server_;  // last: stopped before the rest goes away
};

}  // namespace mosk::platform
