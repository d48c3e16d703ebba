#pragma once
// Data sheets fetched from the web: one GET per address with libcurl, http
// and https only (for the address and every redirect, at most 5), one time
// limit for the whole request, proxies from the environment, and a body read
// only when the response looks like a PDF and only up to a cap.
#include <cstddef>
#include <string>
#include <string_view>

namespace mosk::alt_metadata {

struct PdfFetchOptions {
  long timeout_seconds = 15;
  std::size_t max_bytes = 5u << 20;  // kept; one byte more is read to see an oversized body
  std::string user_agent = "MoskZozorud/0.7.3";
};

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
