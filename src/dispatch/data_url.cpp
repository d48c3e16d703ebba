/*
 * Converts between base64 data URLs and bytes. The strict path splits the URL, bounds the payload
 * by its length, decodes it and then checks the exact size, with each refusal worded by the
 * caller's Texts. Payload applies the same size checks to bytes that arrive already decoded.
 * read_lenient stands apart: it reports failure as none and applies no limit.
 */
#include "dispatch/data_url.h"

#include "error/app_error.h"
#include "util/base64.h"
#include "util/number_text.h"

namespace mosk::dispatch::data_url {

namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kMarker = ";base64,";

[[noreturn]] void too_large(const Texts& texts, uint64_t bytes) {
  throw AppError::invalid(std::string(texts.too_large) + megabytes_text(bytes) + " MB). Limit is 50 MB.");
}

// Every four characters carry three bytes: an oversized payload is refused
// before its decoded copy is held too.
void check_payload_size(uint64_t characters, const Texts& texts) {
  const uint64_t decoded_at_most = characters / 4 * 3;
  // Padding can make the estimate up to 2 bytes too high. A file of exactly 52,428,800 bytes takes
  // 69,905,068 characters, estimated at 52,428,801, and must pass; the next group of four gives
  // 52,428,804 and is refused. A real size of 52,428,801 also passes here and is caught by
  // check_decoded_size.
  if (texts.limited && decoded_at_most > kLimit + 2) too_large(texts, decoded_at_most);
}

void check_decoded_size(uint64_t bytes, const Texts& texts) {
  if (texts.limited && bytes > kLimit) too_large(texts, bytes);
}

}  // namespace

Parts split(std::string_view url, const Texts& texts) {
  if (!url.starts_with(kScheme)) throw AppError::invalid(std::string(texts.not_data_url));
  std::string_view rest = url.substr(kScheme.size());
  // Parameters before the marker stay in the media type:
  // "data:text/plain;charset=utf-8;base64,QQ==" gives "text/plain;charset=utf-8".
  const size_t marker = rest.find(kMarker);
  if (marker == std::string_view::npos) throw AppError::invalid(std::string(texts.not_base64));
  // Both parts are views into url, so its text must outlive them.
  return {rest.substr(0, marker), rest.substr(marker + kMarker.size())};
}

std::string decode(std::string_view payload, const Texts& texts) {
  check_payload_size(payload.size(), texts);
  auto bytes = base64_decode(payload);
  if (!bytes) throw AppError::invalid(std::string(texts.bad_base64) + base64_fault(payload));
  check_decoded_size(bytes->size(), texts);
  return std::move(*bytes);
}

Decoded read(std::string_view url, const Texts& texts) {
  Parts parts = split(url, texts);
  std::string bytes = decode(parts.payload, texts);
  return {std::string(parts.media_type), std::move(bytes)};
}

Payload::Payload(const Arg& url, const Texts& texts) {
  if (url.decoded_) {
    // It split and decoded as the bridge read it: only its size is left to check.
    const uint64_t size = url.decoded_->bytes.size();
    // Rebuilds the padded base64 length from the byte count (4 bytes give 8 characters), so an
    // oversized file is refused with the same figure as when it is read from text.
    check_payload_size((size + 2) / 3 * 4, texts);
    check_decoded_size(size, texts);
    media_type_ = std::string(url.decoded_->media_type());
    // Shares ownership, so the view from bytes() stays valid after the Arg is gone.
    decoded_ = url.decoded_;
    return;
  }
  Decoded text = read(url.text_, texts);
  media_type_ = std::move(text.media_type);
  bytes_ = std::move(text.bytes);
}

std::optional<Decoded> read_lenient(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view head = text.substr(0, comma);
  Decoded out;
  if (head.starts_with(kScheme)) {
    const std::string_view rest = head.substr(kScheme.size());
    // Unlike split, this cuts at the first semicolon, so parameters are dropped; without a
    // semicolon the whole rest is taken.
    out.media_type = std::string(rest.substr(0, rest.find(';')));
  } else {
    out.media_type = "application/octet-stream";
  }
  std::optional<std::string> bytes = base64_decode(text.substr(comma + 1));
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  return out;
}

std::string make(std::string_view media_type, std::string_view bytes) {
  std::string out;
  // The last term is the padded base64 length: each started group of 3 bytes takes 4 characters.
  out.reserve(kScheme.size() + media_type.size() + kMarker.size() + (bytes.size() + 2) / 3 * 4);
  out += kScheme;
  out += media_type;
  out += kMarker;
  base64_append(out, bytes);
  return out;
}

}  // namespace mosk::dispatch::data_url
