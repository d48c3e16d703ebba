#pragma once
// The text of one call as a bridge reads it, piece by piece as it arrives.
//
// A call may carry a file of hundreds of MB as a base64 data URL (a scanned
// plan). Such a string is decoded while the rest of it arrives: once a
// string value, at least `depth` levels inside the call's text, has grown
// past decode_from bytes and reads "data:" + a media type + ";base64,", its
// payload goes straight into the bytes of an attachment (DecodedDataUrl) and
// never stays as text; the text keeps an empty string "" in its place, and
// reading the call gives json::set_aside_value(i) for the i-th. So the call
// holds the file's bytes once, not its text and copies of it.
//
// Only what reads back exactly is taken: a media type of printable ASCII
// without a quote or backslash, within the first kHeadMax bytes, and a
// payload of the alphabet alone, canonically padded at its end. At anything
// else (an escape, white space, a character outside the alphabet, padding
// that is not canonical, a string that never ends) what was decoded is
// written back as the text it came as and the string stays text: the
// command then reads it, and refuses it, as it always has. A call whose text
// is no valid JSON is read again as given, so its fault is told in the same
// words and at the same place.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_reader.h"
#include "json/value.h"
#include "platform/bridge_call.h"

namespace mosk::platform {

class CallText {
 public:
  // A string shorter than this is read as text: decoding it would save
  // nothing worth the work.
  static constexpr size_t kDecodeFrom = size_t{1} << 20;
  static constexpr size_t kHeadMax = 1024;

  // depth 1: the members of the text's own object and deeper (an HTTP
  // body of arguments); 2: one level further (a JSON-lines call, whose
  // arguments are its member "args").
  explicit CallText(size_t depth, size_t decode_from = kDecodeFrom);

  // The next piece of the text.
  void add(std::string_view piece);
  // The text is whole: a string still being decoded was never ended, and is
  // written back as text.
  void finish();
  // The whole text given, read from `whole` a slice at a time: each slice's
  // pages are handed back once read, so the text and what it decodes to are
  // not both held whole.
  static CallText of_whole(std::string whole, size_t depth, size_t decode_from = kDecodeFrom);

  // Bytes given so far, as they came.
  size_t bytes_given() const { return given_; }
  // The text with "" for each string decoded.
  const std::string& text() const { return text_; }
  // The call read as JSON (the text less its last `drop_last` bytes); a
  // json::ReadError as the text given would raise it.
  Json read(std::vector<json::KeyPath>& repeats, size_t drop_last = 0);
  // The decoded strings, in the order of the text.
  CallAttachments take_attachments();
  // The text as it was given.
  std::string given_text() const;
  // Ready for the next call; a large text's room is let go.
  void clear();

 private:
  void feed(std::string_view piece);
  // Scans text_ from `from` on; when a string starts to be decoded, what of
  // the text followed its payload's start (moved out of text_).
  std::optional<std::string> scan(size_t from);
  std::optional<std::string> start_decoding();
  // Decodes the piece into the string being decoded; returns what follows
  // the string once it ended, or what is left to read as text when it is
  // written back.
  std::string_view decode(std::string_view piece);
  std::string_view write_back(std::string_view rest);
  void open(char bracket);
  void close(char bracket);

  size_t depth_, decode_from_;
  size_t given_ = 0;
  std::string text_;
  std::vector<size_t> set_aside_;  // where each decoded string's "" is in text_
  CallAttachments attachments_;

  // The structure around the scan.
  std::string open_;  // the enclosing "{" and "["
  bool lost_ = false;  // brackets that do not match, or too deep: nothing more is decoded
  bool in_string_ = false, escaped_ = false, expect_key_ = false;
  bool candidate_ = false;  // the string being scanned may be decoded
  size_t string_at_ = 0;    // its opening quote in text_

  // The string being decoded.
  std::shared_ptr<DecodedDataUrl> decoding_;
  char carry_[4] = {};  // alphabet characters of a group not yet whole
  int carried_ = 0;
  int padding_ = 0;     // "=" read after them
};

}  // namespace mosk::platform
