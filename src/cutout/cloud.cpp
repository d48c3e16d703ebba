/*
 * Sends one image to the cut-out service and turns each way the exchange can end into either the
 * reply's bytes or a CloudCutoutError. segment refuses a blank key, builds the multipart body,
 * performs the request and sorts the outcome. It does not look at what the returned bytes contain;
 * png_reply_size is the separate step that does.
 */
#include "cutout/cloud.h"

#include <span>

#include "config/context.h"
#include "util/curl_easy.h"
#include "util/env.h"
#include "util/unicode.h"

namespace mosk::cutout::cloud {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kUnreadable = "<unreadable>";

Unexpected<CloudCutoutError> failure(CloudCutoutError::Kind kind, std::string detail = {}, uint16_t status = 0,
                                     size_t bytes = 0) {
  return unexpected(CloudCutoutError{kind, std::move(detail), status, bytes});
}

// An error reply's body as text: "<unreadable>" when it is not UTF-8 or
// was too long to read whole.
std::string status_body(const http::Reply& reply) {
  if (reply.too_large || !is_valid_utf8(reply.body)) return std::string(kUnreadable);
  return reply.body;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks its text. The last
// return serves only a value outside the enumeration.
std::string CloudCutoutError::text() const {
  switch (kind) {
    case Kind::MissingKey: return "Photoroom API key not configured";
    case Kind::Network: return "network error: " + detail;
    case Kind::Status: return "Photoroom API error " + std::to_string(status) + ": " + detail;
    case Kind::TooLarge: return "response too large: " + std::to_string(bytes) + " bytes";
    case Kind::ReadBody: return "I/O error: " + detail;
  }
  return detail;
}

bool is_blank_key(std::string_view key) { return trim(key).empty(); }

// The path is appended to the override as well as to the built-in address, so the environment
// variable must hold the address without it.
std::string service_url() {
  return env_text("MOSK_CLOUD_CUTOUT_URL").value_or(config::account_defaults().cloud_cutout_url) + std::string(kPath);
}

std::string request_body(std::string_view mime, std::string_view image) {
  std::string head;
  // Multipart framing puts "--" in front of the boundary in addition to the dashes the constant
  // itself begins with. The Content-Type header in segment names the constant without them.
  head.append("--").append(kBoundary).append(kCrlf);
  head.append("Content-Disposition: form-data; name=\"image_file\"; filename=\"image\"").append(kCrlf);
  head.append("Content-Type: ").append(mime).append(kCrlf);
  // This empty line ends the part's headers; without it the image bytes would be read as more
  // header text.
  head.append(kCrlf);
  std::string tail;
  tail.append(kCrlf).append("--").append(kBoundary).append("--").append(kCrlf);
  std::string body;
  body.reserve(head.size() + image.size() + tail.size());
  body.append(head).append(image).append(tail);
  return body;
}

Expected<std::string, CloudCutoutError> segment(std::string_view api_key, std::string_view image,
                                                std::string_view mime) {
  using Kind = CloudCutoutError::Kind;
  if (is_blank_key(api_key)) return failure(Kind::MissingKey);

  http::Request request;
  request.method = "POST";
  request.url = service_url();
  request.headers = {{"x-api-key", std::string(api_key)},
                     {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)},
                     {"Accept", "image/png"}};
  request.body = request_body(mime, image);
  request.time_limit = ScopedTimeLimit::limit_or(kTimeLimit);
  // A reply of exactly 20,971,520 bytes is still taken. The extra byte lets the size check after
  // the switch tell a longer reply from one that just fits.
  request.max_body_bytes = kMaxReplyBytes + 1;
  // The key travels in a request header, so a redirect is not followed and the key is not carried
  // on to another address.
  request.max_redirects = 0;
  request.environment_proxy = false;
  http::Reply reply = http::perform(request);
  // The body holds a full copy of the image and is not needed once the request has been performed.
  request.body.reset();

  const auto status = static_cast<uint16_t>(reply.status);
  switch (reply.outcome) {
    case http::Outcome::ErrorStatus: return failure(Kind::Status, status_body(reply), status);
    case http::Outcome::TransportFailure:
      // No status line yet: the request itself failed. After it, the body did.
      if (reply.status == 0) return failure(Kind::Network, std::move(reply.error));
      // An error status outranks the broken transfer, so this test comes before the two below. The
      // text is whatever part of the body arrived, or the unreadable marker.
      if (reply.status >= 400) return failure(Kind::Status, status_body(reply), status);
      if (reply.too_large) return failure(Kind::TooLarge, {}, 0, reply.body.size());
      return failure(Kind::ReadBody, std::move(reply.error));
    case http::Outcome::Response: break;
  }
  if (reply.body.size() > kMaxReplyBytes) return failure(Kind::TooLarge, {}, 0, reply.body.size());
  return std::move(reply.body);
}

// A recognised format other than PNG is named before decoding, since the decoder might accept it.
// The image is then decoded in full, although only its size is returned, and a standard exception
// from the decoder becomes the error value.
Expected<images::Dimensions> png_reply_size(std::string_view reply) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  const std::optional<images::ImageFormat> format = images::sniff_format(bytes);
  if (format && *format != images::ImageFormat::Png)
    return unexpected(std::string("a ") + images::format_name(*format) + " image, not a PNG");
  try {
    // An unknown format fails here too, with the toolkit's own text.
    const images::Image image = images::decode(bytes);
    return images::Dimensions{image.width, image.height};
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

}  // namespace mosk::cutout::cloud
