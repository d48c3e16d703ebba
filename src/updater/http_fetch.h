#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace mosk::updater {
// One HTTP GET with libcurl. Only http and https are allowed, for the first
// address and for every redirect; at most 5 redirects are followed.
struct FetchOptions {
  std::size_t max_bytes = 16u << 20;
  long timeout_seconds = 30;
};

struct FetchResult {
  long status = 0;
  std::string body;
};

// Throws UpdateError on a transport failure, a refused protocol, an HTTP
// status of 400 or above, or a body larger than max_bytes.
FetchResult http_get(std::string_view url, const FetchOptions& options = {});
}  // namespace mosk::updater
