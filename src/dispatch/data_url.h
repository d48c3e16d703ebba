#pragma once
// Files the interface sends and receives as base64 data URLs,
// "data:<media type>;base64,<payload>": the one reader and the one writer.
//
// Read strictly: "data:" exactly (lower case), the media type as written (the
// text before the first ";base64,", which may be empty), the payload in
// strict base64 (padding required, no white space), at most 50 MiB once
// decoded where the form has that limit; a payload too long to decode within
// it is refused before it is decoded. Every refusal is AppError Invalid in
// the words of the form the interface filled in: the upload forms and their
// texts are listed here, once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge_call.h"

namespace mosk::dispatch::data_url {

// Uploads and imports hold at most 50 MiB; exactly this many bytes is taken.
inline constexpr uint64_t kLimit = 52'428'800;

struct Texts {
  std::string_view not_data_url;  // the URL does not begin with "data:"
  std::string_view not_base64;    // no ";base64," follows
  std::string_view bad_base64;    // + the decoder's account of the fault
  std::string_view too_large;     // + "N MB). Limit is 50 MB." (MiB, one decimal)
  bool limited = true;            // false: only what the bridge carries bounds it
};

// Pictures, drawing files and rendered pages stored in the image store. A
// scanned plan is often far larger than 50 MB: the bridge's bound on a call
// (platform::kMaxCallBytes) is its only one.
inline constexpr Texts kAsset{"expected a data: URL", "expected a base64 data URL", "invalid base64: ", {}, false};
// A PNG imported into the image store (the media type is checked by the caller).
inline constexpr Texts kPngImport{"Expected a PNG data URL", "Expected a PNG data URL",
                                  "Invalid base64: ", "Image is too large ("};
// A file attached to a permit checklist slot.
inline constexpr Texts kSlotFile{"Only PDF files can be attached here.", "Only PDF files can be attached here.",
                                 "Invalid base64: ", "File is too large ("};
// A file attached to a permit correspondence entry.
inline constexpr Texts kCorrespondenceFile{"Only PDF or image files can be attached here.",
                                           "Only PDF or image files can be attached here.",
                                           "Invalid base64: ", "File is too large ("};
// A filled permit PDF form.
inline constexpr Texts kFilledPdf{"Expected a PDF data URL.", "Expected a base64 PDF data URL.",
                                  "Invalid base64: ", "Filled PDF is too large ("};

struct Parts {
  std::string_view media_type;
  std::string_view payload;
};
// The URL's two parts, not yet decoded (the form is checked, the size not).
Parts split(std::string_view url, const Texts& texts);
// The payload's bytes: checked against the limit, then decoded.
std::string decode(std::string_view payload, const Texts& texts);

struct Decoded {
  std::string media_type;
  std::string bytes;
};
// split and decode.
Decoded read(std::string_view url, const Texts& texts);

// A data URL argument as a command is given it (Args::get_data_url): its
// text, or a large URL's parts as the bridge decoded them while it read the
// call (platform/call_text.h), which it did only for a URL that splits and
// decodes.
class Arg {
 public:
  explicit Arg(std::string_view text) : text_(text) {}
  explicit Arg(std::shared_ptr<const platform::DecodedDataUrl> decoded) : decoded_(std::move(decoded)) {}

 private:
  friend class Payload;
  std::string_view text_;
  std::shared_ptr<const platform::DecodedDataUrl> decoded_;
};

// An argument read as read() reads its text, with the same checks, texts
// and limits; the bytes stay where the bridge decoded them.
class Payload {
 public:
  Payload(const Arg& url, const Texts& texts);
  std::string_view media_type() const { return media_type_; }
  std::string_view bytes() const { return decoded_ ? decoded_->bytes.view() : std::string_view(bytes_); }

 private:
  std::string media_type_;
  std::string bytes_;
  std::shared_ptr<const platform::DecodedDataUrl> decoded_;
};

// The lenient reading the hosted backend's stored pictures need: the text
// split at its first comma; the media type is what follows "data:" up to ";"
// or the comma (possibly empty), "application/octet-stream" without the
// "data:" prefix; the payload is always strict standard base64. None without
// a comma or with a bad payload.
std::optional<Decoded> read_lenient(std::string_view text);

// "data:" + media type + ";base64," + the bytes in base64, built in one
// allocation (a picture can be 50 MB).
std::string make(std::string_view media_type, std::string_view bytes);

}  // namespace mosk::dispatch::data_url
