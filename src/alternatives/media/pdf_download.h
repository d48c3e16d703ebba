#pragma once
// Data sheets fetched from the web: one GET per address with libcurl, http
// and https only (for the address and every redirect, at most 5), one time
// limit for the whole request, a proxy from the environment, and a body read
// only when the response looks like a PDF and only up to a cap.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mosk::alt_metadata {

struct PdfFetchOptions {
  long timeout_seconds = 15;
  std::size_t max_bytes = 5u << 20;  // kept; one byte more is read to see an oversized body
  std::string user_agent = "MoskZozorud/0.7.3";
  std::optional<std::string> proxy;  // for every address; none: direct
};

// The first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY and
// http_proxy that holds a usable proxy address, whatever the scheme of the
// addresses it will serve; none when no variable does.
std::optional<std::string> proxy_from_environment();

struct PdfFetch {
  enum class Outcome { Body, RequestFailed, NotPdf, ReadFailed };
  Outcome outcome = Outcome::RequestFailed;
  std::string body;          // at most max_bytes + 1 bytes
  std::string content_type;  // lower-cased; "application/pdf" when the response had none
  std::string error;         // the client's error text
};

// Never throws for a network failure: the outcome says what happened.
PdfFetch fetch_pdf(std::string_view url, const PdfFetchOptions& options = {});

}  // namespace mosk::alt_metadata
