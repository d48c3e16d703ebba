#include "alternatives/media/pdf_download.h"

#include "util/ascii.h"
#include "util/curl_easy.h"
#include "util/env.h"

namespace mosk::alt_metadata {

std::optional<std::string> proxy_from_environment() {
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    auto value = env_text(name);
    if (value && http::usable_proxy_address(*value)) return value;
  }
  return std::nullopt;
}

PdfFetch fetch_pdf(std::string_view url, const PdfFetchOptions& options) {
  PdfFetch result;
  const std::string url_lower = ascii_lower(url);
  http::Request request;
  request.url = std::string(url);
  request.headers = {{"User-Agent", options.user_agent}};
  request.time_limit = std::chrono::seconds(options.timeout_seconds);
  request.max_body_bytes = options.max_bytes + 1;  // one byte more shows an oversized body
  request.max_redirects = 5;
  request.proxy = options.proxy;
  // The response counts as a PDF when its type says so, or when it has no
  // type, or when the address ends in ".pdf"; anything else, and the page
  // of an error status, is not read.
  request.accept_body = [&](long status, std::string_view type) {
    if (status >= 400) return false;
    result.content_type = type.empty() ? "application/pdf" : ascii_lower(type);
    return result.content_type.find("pdf") != std::string::npos || url_lower.ends_with(".pdf");
  };
  http::Reply reply = http::perform(request);

  if (reply.too_large) {  // the caller sees the size out of range
    result.body = std::move(reply.body);
    result.outcome = PdfFetch::Outcome::Body;
    return result;
  }
  if (reply.outcome != http::Outcome::Response) {
    const bool reading = reply.outcome == http::Outcome::TransportFailure && !reply.body.empty();
    result.outcome = reading ? PdfFetch::Outcome::ReadFailed : PdfFetch::Outcome::RequestFailed;
    result.error = reply.error;
    return result;
  }
  if (reply.body_refused) {
    result.outcome = PdfFetch::Outcome::NotPdf;
    return result;
  }
  result.body = std::move(reply.body);
  result.outcome = PdfFetch::Outcome::Body;
  return result;
}

}  // namespace mosk::alt_metadata
