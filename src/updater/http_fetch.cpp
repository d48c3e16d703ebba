#include "updater/http_fetch.h"

#include <curl/curl.h>

#include "updater/error.h"
#include "util/curl_easy.h"

namespace mosk::updater {
namespace {

struct Sink {
  std::string* body;
  std::size_t limit;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

FetchResult http_get(std::string_view url, const FetchOptions& options) {
  CurlEasy curl = new_curl_easy();
  if (!curl) throw UpdateError("could not start an HTTP request");
  FetchResult result;
  Sink sink{&result.body, options.max_bytes};
  std::string address(url);
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "mosk-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (sink.too_large) throw UpdateError("the response from " + address + " is too large");
  if (rc != CURLE_OK) {
    std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    throw UpdateError("could not fetch " + address + ": " + why);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  if (result.status >= 400)
    throw UpdateError("could not fetch " + address + ": HTTP status " + std::to_string(result.status));
  return result;
}

}  // namespace mosk::updater
