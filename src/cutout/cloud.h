#pragma once
// The cloud cut-out service: one original sent with the user's own key as a
// multipart POST to MOSK_CLOUD_CUTOUT_URL (else the built-in address) +
// "/v1/segment", through the one HTTP helper (direct, no redirect, 30 s for
// the whole exchange), and its reply taken only when it is a PNG the image
// toolkit decodes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "images/codec.h"
#include "util/expected.h"
#include "util/time_limit.h"

namespace mosk::cutout::cloud {

inline constexpr std::string_view kBoundary = "----GwdyMgeisiSakbrspmSwkq2037";
inline constexpr std::string_view kPath = "/v1/segment";
inline constexpr std::chrono::milliseconds kTimeLimit{30'000};
// The largest reply taken; one byte more is read to tell an excess.
inline constexpr size_t kMaxReplyBytes = size_t{20} << 20;
inline constexpr std::string_view kMethod = "cloud-photoroom";
inline constexpr std::string_view kKeyNotSet = "Photoroom API key not set — open Settings to add one.";

struct CloudCutoutError {
  enum class Kind { MissingKey, Network, Status, TooLarge, ReadBody };
  Kind kind = Kind::Network;
  std::string detail;   // Network, ReadBody: the client's description; Status: the reply body as text
  uint16_t status = 0;  // Status
  size_t bytes = 0;     // TooLarge: the bytes read
  // "network error: ...", "Photoroom API error 402: ...", "response too large: N bytes", ...
  std::string text() const;
};

// True when the key is empty once Unicode white space is trimmed from both ends.
bool is_blank_key(std::string_view key);

// The service's address with the path.
std::string service_url();

// The multipart body, in one buffer of its final size: a head of 121 bytes
// plus the media type's length, the image unchanged, a tail of 38 bytes.
std::string request_body(std::string_view mime, std::string_view image);

// The exchange: the reply's bytes, or why there are none. The key is sent
// exactly as given (only a blank one is refused, with no request). Blocks
// until the exchange ends.
Expected<std::string, CloudCutoutError> segment(std::string_view api_key, std::string_view image,
                                                std::string_view mime);

// The reply's own size when it is a PNG that decodes (within the default
// pixel cap); the toolkit's text otherwise.
Expected<images::Dimensions> png_reply_size(std::string_view reply);

// Replaces the exchange's time limit while the object lives, so a test
// against a silent peer ends quickly. Not for the program itself.
struct Exchanges;
using ScopedTimeLimit = ScopedTimeLimitOf<Exchanges>;

}  // namespace mosk::cutout::cloud
