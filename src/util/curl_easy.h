#pragma once
// One libcurl easy handle, owned; the library is initialised once per
// process before the first handle. Null when libcurl cannot make a handle.
#include <curl/curl.h>

#include <memory>

namespace mosk {

struct CurlEasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

CurlEasy new_curl_easy();

}  // namespace mosk
