#include "alt_metadata/pdf_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "util/curl_easy.h"

namespace mosk::alt_metadata {

namespace {

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Transfer {
  CURL* curl = nullptr;
  std::string url_lower;
  std::size_t cap = 0;
  PdfFetch* result = nullptr;
  bool decided = false;  // the content type has been looked at
  bool refused = false;  // not a PDF: stopped before the body
  bool capped = false;   // stopped after cap bytes
  bool body_started = false;
};

// The response counts as a PDF when its type says so, or when it has no
// type, or when the address ends in ".pdf".
void decide(Transfer& t) {
  if (t.decided) return;
  t.decided = true;
  char* type = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_TYPE, &type);
  t.result->content_type = type != nullptr ? ascii_lower(type) : "application/pdf";
  t.refused = t.result->content_type.find("pdf") == std::string::npos && !t.url_lower.ends_with(".pdf");
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  decide(t);
  if (t.refused) return 0;
  t.body_started = true;
  auto& body = t.result->body;
  if (body.capacity() < (64u << 10)) body.reserve(64u << 10);
  const size_t room = t.cap - body.size();
  body.append(data, std::min(n, room));
  if (n >= room) {
    t.capped = true;
    return 0;  // enough read to know the size is out of range
  }
  return n;
}

}  // namespace

PdfFetch fetch_pdf(std::string_view url, const PdfFetchOptions& options) {
  PdfFetch result;
  CurlEasy curl = new_curl_easy();
  if (!curl) {
    result.error = "could not start an HTTP request";
    return result;
  }
  const std::string address(url);
  Transfer t{curl.get(), ascii_lower(address), options.max_bytes + 1, &result};
  const std::string agent = "User-Agent: " + options.user_agent;
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, agent.c_str()));
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  // Only web addresses, also after a redirect: never file://, ftp:// and the like.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  const auto why = [&] { return error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)); };

  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (t.refused || t.capped))) {
    result.outcome = t.body_started ? PdfFetch::Outcome::ReadFailed : PdfFetch::Outcome::RequestFailed;
    result.error = why();
    return result;
  }
  decide(t);  // an empty body never reached the write callback
  if (t.refused) {
    result.body.clear();
    result.outcome = PdfFetch::Outcome::NotPdf;
    return result;
  }
  result.outcome = PdfFetch::Outcome::Body;
  return result;
}

}  // namespace mosk::alt_metadata
