#pragma once
// Every outbound HTTP request of the program goes through perform(): one
// blocking exchange on a libcurl easy handle with the same hardening for all
// callers. Only http and https are spoken, for the first address and for
// every redirect followed; no signal is used for time-outs (worker threads);
// the whole exchange has one time limit; the body is capped while it is
// read, never after. By default no proxy is taken from the environment and
// no redirect is followed: callers that download from the open web opt in.
//
// Outcomes: a transport failure (no usable reply: name resolution,
// connection, TLS, time limit, a body over the cap, a refused protocol), an
// error status (400 and above, with the reply), or a response (any other
// status, with the reply).
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mosk {

// One libcurl easy handle, owned; the library is initialised once per
// process before the first handle. Null when libcurl cannot make a handle.
struct CurlEasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

CurlEasy new_curl_easy();

namespace http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
// In the order sent or received; a name may repeat.
using Headers = std::vector<Header>;

// Whether libcurl can use the text as a proxy: a host, with http, https,
// socks4, socks4a, socks5 or socks5h as its scheme, or no scheme (http).
bool usable_proxy_address(std::string_view text);

// The value of the first header of this name (compared without ASCII case), or none.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";  // any token: "GET", "POST", "PATCH", "DELETE", ...
  std::string url;
  // Sent in this order, after libcurl's own Host and Accept. A name or value
  // holding CR, LF or NUL refuses the request (transport failure) before
  // anything is sent. No User-Agent is sent unless one is listed here.
  Headers headers;
  // Sent as is. Without a Content-Type among the headers none is sent.
  std::optional<std::string> body;

  // The whole exchange, redirects included; zero: no limit.
  std::chrono::milliseconds time_limit{30'000};
  // Connecting alone; zero: libcurl's own.
  std::chrono::milliseconds connect_limit{0};
  // The most body bytes kept; a longer body stops the transfer as a
  // transport failure with too_large set.
  std::size_t max_body_bytes = std::size_t{32} << 20;
  // Redirects followed, at most; zero: a redirect is the reply.
  long max_redirects = 0;
  // Whether proxies named by the environment (http_proxy, https_proxy,
  // ALL_PROXY, NO_PROXY) apply; otherwise every connection is direct.
  bool environment_proxy = false;
  // One proxy for every address of the exchange whatever its scheme, with no
  // exceptions (NO_PROXY is not read); takes the place of environment_proxy.
  std::optional<std::string> proxy;

  // Asked once per reply, before its first body byte is kept (and at the end
  // for an empty body), with the reply's status and content type: false
  // stops the transfer there; the reply then has no body and body_refused set.
  std::function<bool(long status, std::string_view content_type)> accept_body;
  // Told the bytes received so far and the announced length (0 when the
  // reply announced none) as the body arrives: at most once per
  // progress_every bytes (0: after every read), and once at the end of a
  // non-empty body when its last bytes were not told yet.
  std::function<void(std::uint64_t received, std::uint64_t announced)> on_progress;
  std::size_t progress_every = std::size_t{64} << 10;
};

enum class Outcome { Response, ErrorStatus, TransportFailure };

struct Reply {
  Outcome outcome = Outcome::TransportFailure;
  long status = 0;           // of the last reply; 0 when none came
  std::string content_type;  // as the reply sent it; empty when it sent none
  Headers headers;           // the last reply's headers, in order
  std::string body;          // what was kept (also the part read before a failure)
  // Transport failure: libcurl's description, or "the response is larger
  // than N bytes"; error status: "HTTP status N". Empty for a response.
  std::string error;
  bool too_large = false;
  bool body_refused = false;
};

// Never throws for a network failure: the outcome says what happened.
Reply perform(const Request& request);

// The thinning of on_progress: a count is told when it reaches the next
// multiple of `every` (0: every count), and at the end when the last count
// was not told yet. Counts only rise.
class ProgressMarks {
 public:
  explicit ProgressMarks(std::size_t every) : every_(every), next_mark_(every) {}
  // Whether `received` is told now; when it is, the next mark moves past it.
  bool due(std::uint64_t received, bool at_end);

 private:
  std::uint64_t every_;
  std::uint64_t told_ = 0;
  std::uint64_t next_mark_;
};

}  // namespace http
}  // namespace mosk
