/*
 * Runs one blocking HTTP exchange on a fresh libcurl handle and gathers the result in a Reply.
 * perform() checks the request headers, sets the options and hands libcurl a Transfer, which
 * on_header and on_body get back as their user pointer. Each status line drops the previous
 * reply's headers and re-arms the accept_body gate; body chunks then pass that gate, the size cap
 * and the progress marks, in that order. Afterwards the flags left by the callbacks decide the
 * outcome together with libcurl's result code and the HTTP status.
 */
#include "util/curl_easy.h"

#include <algorithm>
#include <mutex>

#include "util/ascii.h"

namespace mosk {

CurlEasy new_curl_easy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

namespace http {
namespace {

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// CR or LF would end the line and let a value start another header; NUL would cut the text at
// c_str(). The explicit length 3 keeps the NUL in the searched set, where a plain literal would
// end before it.
bool clean_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Reply* reply = nullptr;
  ProgressMarks marks;
  bool asked = false;  // accept_body has been asked for this reply
};

long status_of(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string content_type_of(CURL* c) {
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  return type != nullptr ? std::string(type) : std::string();
}

std::uint64_t announced_of(CURL* c) {
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// False when the caller's gate refuses the body of this reply.
bool ask(Transfer& t) {
  if (t.asked) return !t.reply->body_refused;
  t.asked = true;
  if (t.request->accept_body && !t.request->accept_body(status_of(t.curl), content_type_of(t.curl))) {
    t.reply->body_refused = true;
    return false;
  }
  return true;
}

void tell(Transfer& t, bool at_end) {
  const auto& progress = t.request->on_progress;
  const std::uint64_t received = t.reply->body.size();
  if (progress && t.marks.due(received, at_end)) progress(received, announced_of(t.curl));
}

// Returning fewer bytes than were handed over makes libcurl stop with CURLE_WRITE_ERROR;
// body_refused and too_large tell perform() which case it was.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!ask(t)) return 0;
  std::string& body = t.reply->body;
  // The min keeps the unsigned subtraction from wrapping. With a cap of 10 and 8 bytes kept, room
  // is 2: a chunk of 5 adds 2 bytes and sets too_large, while a chunk of 2 fits exactly.
  const size_t room = t.request->max_body_bytes - std::min(body.size(), t.request->max_body_bytes);
  if (n > room) {
    body.append(data, room);
    t.reply->too_large = true;
    return 0;  // stops the transfer with a write error
  }
  body.append(data, n);
  tell(t, false);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new reply (after a redirect or an interim 1xx): only the last one's
    // headers are kept, and its body is asked about afresh.
    t.reply->headers.clear();
    t.asked = false;
    t.reply->body_refused = false;
    return n;
  }
  // Splits at the first colon only, so "Date: 10:30" keeps "10:30" whole; the blank line that ends
  // the headers has no colon and is skipped.
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    t.reply->headers.push_back(
        {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
  return n;
}

}  // namespace

// With every_ at 65536, a count of 70000 passes the first mark and moves the next to (70000 /
// 65536 + 1) * 65536 = 131072. A count equal to told_ is dropped first, so the final call does not
// repeat one, and an empty body (0, the initial told_) is not told at all.
bool ProgressMarks::due(std::uint64_t received, bool at_end) {
  if (received == told_) return false;
  if (!at_end && received < next_mark_) return false;
  told_ = received;
  next_mark_ = every_ == 0 ? received : (received / every_ + 1) * every_;
  return true;
}

bool usable_proxy_address(std::string_view text) {
  if (text.empty()) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return false;
  const std::string given(text);
  // CURLU_NON_SUPPORT_SCHEME lets the parser accept schemes libcurl has no URL handler for, such
  // as socks5; the list below then decides.
  if (curl_url_set(url.get(), CURLUPART_URL, given.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  const auto part = [&](CURLUPart which) {
    char* got = nullptr;
    std::string out;
    if (curl_url_get(url.get(), which, &got, 0) == CURLUE_OK && got != nullptr) out = got;
    curl_free(got);
    return out;
  };
  const std::string scheme = ascii_lower(part(CURLUPART_SCHEME));
  if (part(CURLUPART_HOST).empty()) return false;
  for (std::string_view known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"})
    if (scheme == known) return true;
  return false;
}

std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

Reply perform(const Request& request) {
  Reply reply;
  for (const Header& h : request.headers) {
    if (h.name.empty() || !clean_header_text(h.name) || !clean_header_text(h.value)) {
      reply.error = "refused to send header \"" + std::string(h.name.substr(0, 64)) + "\": invalid characters";
      return reply;
    }
  }
  CurlEasy curl = new_curl_easy();
  if (!curl) {
    reply.error = "could not start an HTTP request";
    return reply;
  }
  CURL* c = curl.get();
  Transfer t{&request, c, &reply, ProgressMarks(request.progress_every)};

  Slist headers;
  auto add = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // Appending to a non-empty list returns the head already owned here, so it is released first;
    // otherwise reset would free the very list it is about to hold.
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  // libcurl takes "Name:" with nothing after it as an order to leave that header out, so an empty
  // value is sent through the "Name;" form.
  for (const Header& h : request.headers) add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  // Uses that leave-out form to suppress the form-encoded type libcurl would add to a POST body by
  // itself.
  if (request.body && !header_value(request.headers, "Content-Type")) add("Content-Type:");
  add("Expect:");  // no 100-continue round trip before large bodies

  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Only web addresses, also after a redirect: never file://, ftp:// and the like.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  if (request.proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, request.proxy->c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  } else if (!request.environment_proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST") {
      const char* bytes = request.body ? request.body->data() : "";
      const size_t size = request.body ? request.body->size() : 0;
      // The explicit size lets a body hold NUL bytes. CURLOPT_POSTFIELDS does not copy, so the
      // request must keep its body unchanged until the transfer ends.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, bytes);
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  const CURLcode rc = curl_easy_perform(c);
  reply.status = status_of(c);
  reply.content_type = content_type_of(c);
  // Checked before rc, since stopping at the cap also ends in CURLE_WRITE_ERROR, whose text would
  // hide the cause. The outcome keeps its default, TransportFailure.
  if (reply.too_large) {
    reply.error = "the response is larger than " + std::to_string(request.max_body_bytes) + " bytes";
    return reply;
  }
  // A write error after a refusal is the intended stop, so such a reply still counts and gets its
  // outcome from the status.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && reply.body_refused)) {
    reply.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    return reply;
  }
  if (!ask(t)) reply.body.clear();  // an empty body is asked about too
  tell(t, true);
  if (reply.status >= 400) {
    reply.outcome = Outcome::ErrorStatus;
    reply.error = "HTTP status " + std::to_string(reply.status);
  } else {
    reply.outcome = Outcome::Response;
  }
  return reply;
}

}  // namespace http
}  // namespace mosk
