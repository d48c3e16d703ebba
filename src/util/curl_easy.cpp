#include "util/curl_easy.h"

#include <mutex>

namespace mosk {

CurlEasy new_curl_easy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

}  // namespace mosk
