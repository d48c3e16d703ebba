#include "platform/http_bridge.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "json/record.h"
#include "json/writer.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::platform {
namespace {

constexpr size_t kMaxBodyBytes = size_t{128} << 20;
constexpr auto kKeepAlive = std::chrono::seconds(15);

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Json error_body(std::string_view message) { return Json{{"err", std::string(message)}}; }

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(json::write_json(body), "application/json");
}

// Arguments of a call: an empty body is {}, anything else must be a JSON
// object no deeper than the program's limit.
std::optional<Json> read_args(const std::string& body, std::string& why) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  try {
    Json args = json::parse(body);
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

HttpBridge::HttpBridge(const assets::AssetProvider& assets, BridgeInvoke invoke, std::string token)
    : assets_(assets), invoke_(std::move(invoke)), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  if (token_.empty()) throw std::invalid_argument("the bridge needs a token");
  route();
}

HttpBridge::~HttpBridge() { stop(); }

int HttpBridge::bind(int port) {
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  return bound;
}

void HttpBridge::serve() { server_->listen_after_bind(); }

void HttpBridge::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  server_->stop();
}

std::string HttpBridge::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void HttpBridge::publish(std::string_view event, const Json& payload) {
  std::string name(event);
  for (auto& c : name)
    if (c == '\n' || c == '\r') c = ' ';  // a line break would end the field
  std::string frame = "event: " + name + "\ndata: " + json::write_json(payload) + "\n\n";
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) l->frames.push_back(frame);
  }
  wake_.notify_all();
}

void HttpBridge::route() {
  // Every request: it must name this server as its host (no DNS rebinding)
  // and come from no other origin; /invoke and /events need the token.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string port = std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      send_json(res, 403, error_body("requests must be addressed to 127.0.0.1:" + port));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
        send_json(res, 403, error_body("cross-origin requests are refused"));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "cross-site" || site == "same-site") {
      send_json(res, 403, error_body("cross-origin requests are refused"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "OPTIONS") {  // no cross-origin preflight is ever granted
      send_json(res, 403, error_body("cross-origin requests are refused"));
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool guarded = req.path.rfind("/invoke/", 0) == 0 || req.path == "/events";
    if (guarded) {
      std::string given = req.get_header_value("X-Mosk-Token");
      const std::string auth = req.get_header_value("Authorization");
      if (given.empty() && auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
      if (given.empty() && req.path == "/events") given = req.get_param_value("token");
      if (!same_text(given, token_)) {
        send_json(res, 401, error_body("the bridge's token is missing or wrong"));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->set_payload_max_length(kMaxBodyBytes);

  // Read through a content reader: a POST without a body (and without a
  // Content-Length) is a call without arguments, not a bad request.
  server_->Post(R"(/invoke/(.+))", [this](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& content) {
    std::string body;
    bool too_large = false;
    // A request with neither Content-Length nor chunked transfer has no body;
    // reading would only wait for the client to close.
    const bool has_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    if (has_body) {
      content([&](const char* data, size_t size) {
        if (body.size() + size > kMaxBodyBytes) {
          too_large = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
    }
    if (too_large) return send_json(res, 413, error_body("invalid call: the arguments are too large"));
    std::string why;
    auto args = read_args(body, why);
    if (!args) return send_json(res, 400, error_body("invalid call: " + why));
    std::string window = req.has_header("X-Mosk-Window") ? req.get_header_value("X-Mosk-Window") : "main";
    auto answer = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto result = answer->get_future();
    auto once = std::make_shared<std::once_flag>();
    BridgeAnswer deliver = [answer, once](bool ok, Json value) {
      std::call_once(*once, [&] { answer->set_value({ok, std::move(value)}); });
    };
    try {
      invoke_(BridgeCall{req.matches[1].str(), std::move(*args), std::move(window)}, deliver);
    } catch (const std::exception& e) {
      deliver(false, std::string(e.what()));
    }
    auto [ok, value] = result.get();
    Json reply = Json::object();
    reply[ok ? "ok" : "err"] = std::move(value);
    send_json(res, 200, reply);
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto listener = std::make_shared<Listener>();
    listener->frames.push_back(": connected\n\n");
    {
      std::lock_guard lock(mutex_);
      listeners_.insert(listener);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, listener](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(mutex_);
          if (listener->frames.empty() && !stopped_) {
            wake_.wait_for(lock, kKeepAlive, [&] { return stopped_ || !listener->frames.empty(); });
          }
          if (stopped_) return false;
          if (listener->frames.empty()) listener->frames.push_back(": keep-alive\n\n");
          std::deque<std::string> frames;
          frames.swap(listener->frames);
          lock.unlock();
          for (const auto& f : frames)
            if (!sink.write(f.data(), f.size())) return false;
          return true;
        },
        [this, listener](bool) {
          std::lock_guard lock(mutex_);
          listeners_.erase(listener);
        });
  });

  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    assets::ServedAsset asset = assets::serve(assets_, req.path);
    if (!asset.found) return send_json(res, 404, error_body("not found"));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(asset.bytes, asset.content_type);
  });
}

}  // namespace mosk::platform
