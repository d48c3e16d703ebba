#pragma once
// The floor of a benchmark that posts through our HTTP client: one bare
// libcurl POST on a fresh handle, with nothing of ours around it.
#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace mosk::bench {

inline size_t append_to_string(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

inline std::string bare_post(const std::string& url, curl_slist* headers, const std::string& body) {
  CURL* c = curl_easy_init();
  std::string answer;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) throw std::runtime_error("floor POST failed");
  return answer;
}

}  // namespace mosk::bench
