/*
 * Turns one GET into either a status with a body or an UpdateError, applying the caller's size and
 * time limits and fixed limits for connecting and redirects.
 */
#include "updater/http_fetch.h"

#include "updater/error.h"
#include "util/curl_easy.h"

namespace mosk::updater {

FetchResult http_get(std::string_view url, const FetchOptions& options) {
  const std::string address(url);
  http::Request request;
  request.url = address;
  request.headers = {{"User-Agent", "mosk-updater"}};
  request.time_limit = std::chrono::seconds(options.timeout_seconds);
  request.connect_limit = std::chrono::seconds(15);
  request.max_body_bytes = options.max_bytes;
  request.max_redirects = 5;
  request.environment_proxy = true;
  http::Reply reply = http::perform(request);
  // Tested before the general outcome so that an oversized body gets its own message instead of
  // the transport error text.
  if (reply.too_large) throw UpdateError("the response from " + address + " is too large");
  if (reply.outcome != http::Outcome::Response) throw UpdateError("could not fetch " + address + ": " + reply.error);
  return FetchResult{reply.status, std::move(reply.body)};
}

}  // namespace mosk::updater
