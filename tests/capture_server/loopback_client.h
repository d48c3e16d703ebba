#pragma once
// Requests to a loopback capture server over raw sockets, with the headers a
// test chooses (Host, Origin) on either loopback address.
#include <chrono>
#include <string>
#include <vector>

#include "json/value.h"
#include "platform/raw_http.h"

namespace mosk::testing {

struct LoopbackReply {
  int status = 0;
  std::string head;
  std::string text;
  // The header's value, or "-" when absent.
  std::string header(const std::string& name) const {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "-";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
  Json json() const { return Json::parse(text); }
};

struct LoopbackRequest {
  std::string method = "GET";
  std::string target = "/ping";
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::string host;                  // empty: the server's own address
};

// A response as it arrived, taken apart.
inline LoopbackReply reply_of(const std::string& got) {
  LoopbackReply reply;
  reply.status = status_of(got);
  size_t end = got.find("\r\n\r\n");
  reply.head = got.substr(0, end == std::string::npos ? got.size() : end + 2);
  reply.text = body_of(got);
  return reply;
}

inline LoopbackReply loopback_call(int port, bool ipv6, const LoopbackRequest& r,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  RawConnection c(port, ipv6);
  std::string head = r.method + " " + r.target + " HTTP/1.1\r\nHost: " +
                     (r.host.empty() ? (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port) : r.host) +
                     "\r\nConnection: close\r\n";
  for (const auto& h : r.headers) head += h + "\r\n";
  if (r.method == "POST" || !r.body.empty()) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  c.send(head + "\r\n" + r.body);
  return reply_of(c.receive_until_closed(timeout));
}

}  // namespace mosk::testing
