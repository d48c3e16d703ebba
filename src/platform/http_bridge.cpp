#include "platform/http_bridge.h"

#include <memory>
#include <mutex>

#include "json/record.h"
#include "json/writer.h"
#include "platform/call_text.h"
#include "platform/reply.h"
#include "util/ids.h"

namespace mosk::platform {
namespace {

constexpr std::string_view kInvokePrefix = "/invoke/";

HttpResponse json_response(int status, const Json& body) {
  return HttpResponse{status, "application/json", json::write_json(body), {}};
}

HttpResponse error_response(int status, std::string_view message) {
  return json_response(status, Json{{"err", std::string(message)}});
}

// Arguments of a call: an empty body is {}, anything else must be a JSON
// object no deeper than the program's limit.
std::optional<Json> read_args(CallText& body, std::string& why, std::vector<json::KeyPath>& repeats) {
  if (body.text().find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  try {
    Json args = body.read(repeats);
    if (!args.is_object()) {
      why = "the arguments must be a JSON object";
      return std::nullopt;
    }
    return args;
  } catch (const json::ReadError& e) {
    why = std::string("not JSON: ") + e.what();
  }
  return std::nullopt;
}

bool is_read(const HttpRequest& r) { return r.method == "GET" || r.method == "HEAD"; }

// An answer whose buffer a response sends from; given back when the
// response lets go of it.
struct SentAnswer {
  explicit SentAnswer(Json v) : value(std::move(v)) {}
  ~SentAnswer() { reply::recycle(value); }
  SentAnswer(const SentAnswer&) = delete;
  SentAnswer& operator=(const SentAnswer&) = delete;
  Json value;
};

}  // namespace

std::string new_bridge_token() {
  unsigned char bytes[32];
  random_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

HttpBridge::HttpBridge(const assets::AssetProvider& assets, BridgeInvoke invoke, std::string token, HttpLimits limits)
    : assets_(assets),
      invoke_(std::move(invoke)),
      token_(std::move(token)),
      server_(
          HttpServer::Routes{
              [this](const HttpRequest& r) { return screen(r); },
              [](const HttpRequest& r) { return r.method == "GET" && r.path == "/events"; },
              [this](HttpRequest r, HttpServer::Respond respond) { handle(std::move(r), std::move(respond)); },
              [](const HttpRequest&) { return error_response(413, "invalid call: the arguments are too large"); },
              [](int status, std::string_view why, const HttpRequest&) { return error_response(status, why); },
          },
          limits) {
  if (token_.empty()) throw std::invalid_argument("the bridge needs a token");
}

std::string HttpBridge::address() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/"; }

void HttpBridge::publish(std::string_view event, const Json& payload) {
  std::string name(event);
  for (auto& c : name)
    if (c == '\n' || c == '\r') c = ' ';  // a line break would end the field
  server_.broadcast("event: " + name + "\ndata: " + json::write_json(payload) + "\n\n");
}

// Every request: it must name this server as its host (no DNS rebinding)
// and come from no other origin; /invoke and /events need the token. All
// that the headers alone decide is answered here, before a body is read:
// only a token holder's call sends one.
std::optional<HttpResponse> HttpBridge::screen(const HttpRequest& req) const {
  const std::string port = std::to_string(server_.port());
  if (!req.addressed_to_loopback(server_.port()))
    return error_response(403, "requests must be addressed to 127.0.0.1:" + port);
  if (auto origin = req.header("Origin")) {
    if (*origin != "http://127.0.0.1:" + port && *origin != "http://localhost:" + port)
      return error_response(403, "cross-origin requests are refused");
  }
  const std::string_view site = req.header("Sec-Fetch-Site").value_or("");
  if (site == "cross-site" || site == "same-site") return error_response(403, "cross-origin requests are refused");
  if (req.method == "OPTIONS") return error_response(403, "cross-origin requests are refused");  // no preflight is ever granted
  const bool guarded = req.path.starts_with(kInvokePrefix) || req.path == "/events";
  if (guarded) {
    std::string_view given = req.header("X-Mosk-Token").value_or("");
    const std::string_view auth = req.header("Authorization").value_or("");
    if (given.empty() && auth.starts_with("Bearer ")) given = auth.substr(7);
    if (given.empty() && req.path == "/events") given = req.query_value("token").value_or("");
    if (!same_secret(given, token_)) return error_response(401, "the bridge's token is missing or wrong");
  }
  const bool call = req.method == "POST" && req.path.size() > kInvokePrefix.size() && req.path.starts_with(kInvokePrefix);
  if (call) return std::nullopt;
  // Calls are POSTed; a page must not stand in for a call's answer.
  if (req.path.starts_with(kInvokePrefix) || req.path == "/invoke") {
    if (req.method == "POST") return error_response(404, "not found");
    HttpResponse refused = error_response(405, "invalid call: a call is a POST to /invoke/<command>");
    refused.headers.push_back({"Allow", "POST"});
    return refused;
  }
  if (!is_read(req) || (req.path == "/events" && req.method != "GET")) return error_response(404, "not found");
  const bool body = req.header("Transfer-Encoding").has_value() ||
                    (req.header("Content-Length").has_value() && *req.header("Content-Length") != "0");
  if (body) return error_response(413, "a read takes no body");
  return std::nullopt;
}

void HttpBridge::handle(HttpRequest req, HttpServer::Respond respond) {
  if (req.method == "POST" && req.path.size() > kInvokePrefix.size() && req.path.starts_with(kInvokePrefix)) {
    std::string why;
    std::vector<json::KeyPath> repeats;
    // A file in the arguments is decoded as the body is read through, and
    // the body's pages let go behind: the file is not held as text and as
    // bytes at once.
    CallText body = CallText::of_whole(std::move(req.body), 1);
    auto args = read_args(body, why, repeats);
    if (!args) return respond(error_response(400, "invalid call: " + why));
    std::string window(req.header("X-Mosk-Window").value_or("main"));
    // The command answers once, now or from another thread later; the
    // connection waits without holding the server's thread.
    auto once = std::make_shared<std::once_flag>();
    BridgeAnswer deliver = [respond, once](bool ok, Json value) {
      std::call_once(*once, [&] {
        // Bytes are the body as they are, and ready text goes out between
        // the body's head and tail: both sent from the answer's own buffer,
        // which is given back once the response is done with it.
        if (reply::is_bytes(value) || reply::is_json_text(value)) {
          const bool bytes = reply::is_bytes(value);
          auto held = std::make_shared<SentAnswer>(std::move(value));
          HttpResponse r{200, bytes ? "application/octet-stream" : "application/json", {}, {}, {}, held};
          if (bytes) {
            r.headers.push_back({"X-Content-Type-Options", "nosniff"});
            r.body_parts = {reply::byte_view(held->value)};
          } else {
            r.body_parts = {ok ? std::string_view("{\"ok\":") : std::string_view("{\"err\":"),
                            reply::byte_view(held->value), std::string_view("}")};
          }
          return respond(std::move(r));
        }
        // Written as text straight from the value, never copied into a
        // wrapping tree.
        std::string body = ok ? "{\"ok\":" : "{\"err\":";
        reply::append_json(body, value);
        body += '}';
        respond(HttpResponse{200, "application/json", std::move(body), {}});
      });
    };
    // Started in the order received: a file command waits for the calls
    // before it, the calls after it wait for its answer.
    auto call = std::make_shared<BridgeCall>(
        BridgeCall{req.path.substr(kInvokePrefix.size()), std::move(*args), std::move(window), std::move(repeats),
                   body.take_attachments()});
    const bool barrier = is_barrier_command(call->command);
    order_->submit(barrier, [invoke = invoke_, call, deliver](CallOrder::Finished finished) {
      auto answered = std::make_shared<std::once_flag>();
      BridgeAnswer answer = [deliver, finished, answered](bool ok, Json value) {
        std::call_once(*answered, [&] {
          deliver(ok, std::move(value));
          finished();
        });
      };
      try {
        invoke(std::move(*call), answer);
      } catch (const std::exception& e) {
        answer(false, std::string(e.what()));
      }
    });
    return;
  }
  // Only reads pass the screen besides calls.
  if (is_read(req)) {
    assets::ServedAsset asset = assets::serve(assets_, req.path);
    if (!asset.found) return respond(error_response(404, "not found"));
    return respond(HttpResponse{200, asset.content_type, std::move(asset.bytes), {{"X-Content-Type-Options", "nosniff"}}});
  }
  respond(error_response(404, "not found"));
}

}  // namespace mosk::platform
