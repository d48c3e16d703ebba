/*
 * Splits a call's text, arriving in pieces, into JSON text and the decoded bytes of its large data
 * URL strings. add() passes each piece to feed(), which alternates between scan(), following
 * quotes and brackets in the text kept, and decode(), consuming one string's payload; each hands
 * back what the other must read next. Positions in set_aside_ and entries in attachments_ are
 * pushed together, so equal indexes belong together. finish() must come before read(), and
 * take_attachments() after it.
 */
#include "platform/call_text.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "util/base64.h"
#include "util/big_buffer.h"

namespace mosk::platform {

namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kMarker = ";base64,";
// Deeper than the JSON reader goes: such a text is refused anyway.
constexpr size_t kMostOpen = 256;

bool plain_head_byte(char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

}  // namespace

std::string_view DecodedDataUrl::media_type() const {
  // Relies on a head built by start_decoding(): "data:image/png;base64," has 22 characters, so
  // this takes 22 - 5 - 8 = 9 from position 5, "image/png".
  return std::string_view(head).substr(kScheme.size(), head.size() - kScheme.size() - kMarker.size());
}

std::string DecodedDataUrl::text() const {
  std::string out;
  // Each begun group of 3 bytes takes 4 characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve(head.size() + (bytes.size() + 2) / 3 * 4);
  append_text(out);
  return out;
}

void DecodedDataUrl::append_text(std::string& out) const {
  out += head;
  base64_append(out, bytes.view());
}

void restore_texts(Json& value, const CallAttachments& attachments) {
  if (auto index = json::set_aside_index(value)) {
    // An index past the list leaves the value as it is.
    if (*index < attachments.size()) value = attachments[*index]->text();
    return;
  }
  if (value.is_structured())
    for (Json& member : value) restore_texts(member, attachments);
}

CallText::CallText(size_t depth, size_t decode_from) : depth_(depth), decode_from_(decode_from) {}

CallText CallText::of_whole(std::string whole, size_t depth, size_t decode_from) {
  CallText out(depth, decode_from);
  // Room for the text as it stands; only what is written of it counts.
  out.text_.reserve(whole.size());
  constexpr size_t kSlice = size_t{1} << 20;
  for (size_t at = 0; at < whole.size(); at += kSlice) {
    const size_t n = std::min(kSlice, whole.size() - at);
    out.add(std::string_view(whole).substr(at, n));
    // add() has copied or decoded this slice by now, and the loop does not come back to it.
    release_pages(whole.data() + at, n);
  }
  out.finish();
  return out;
}

void CallText::add(std::string_view piece) {
  given_ += piece.size();
  feed(piece);
}

void CallText::feed(std::string_view piece) {
  std::string moved;  // text moved out of text_ when a string began to be decoded
  while (!piece.empty()) {
    if (decoding_) {
      piece = decode(piece);
      continue;
    }
    const size_t from = text_.size();
    text_.append(piece);
    piece = {};
    if (auto rest = scan(from)) {
      // piece no longer views moved here, having been emptied above, so moved can be replaced. The
      // rest may hold further strings to decode.
      moved = std::move(*rest);
      piece = moved;
    }
  }
}

void CallText::finish() {
  if (decoding_) write_back({});
}

void CallText::open(char bracket) {
  // lost_ stays set until clear(), so strings that open after this point remain text.
  if (open_.size() >= kMostOpen) lost_ = true;
  if (!lost_) open_ += bracket;
}

void CallText::close(char bracket) {
  if (lost_) return;
  if (open_.empty() || open_.back() != (bracket == '}' ? '{' : '[')) {
    lost_ = true;
    return;
  }
  open_.pop_back();
}

std::optional<std::string> CallText::scan(size_t i) {
  const size_t n = text_.size();
  while (i < n) {
    const char* t = text_.data();
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && !json::ends_string_run(t[j])) ++j;
      // string_at_ is the opening quote, so with decode_from_ at 1048576 this first holds at
      // 1048576 bytes of content. Testing before the end of the run is looked at lets a long
      // string that ends within this piece be decoded too.
      if (candidate_ && j - string_at_ > decode_from_) {
        if (auto rest = start_decoding()) return rest;
        // One try per string: once refused, later pieces do not test it again.
        candidate_ = false;
      }
      if (j == n) return std::nullopt;
      const char c = t[j];
      i = j + 1;
      if (c == '"') in_string_ = false;
      else if (c == '\\') escaped_ = true;
      candidate_ = false;  // an escape or a control character: kept as text
      continue;
    }
    const char c = t[i++];
    switch (c) {
      case '{':
        open(c);
        expect_key_ = true;
        break;
      case '[':
        open(c);
        expect_key_ = false;
        break;
      case '}':
      case ']':
        close(c);
        expect_key_ = false;
        break;
      case ',':
        expect_key_ = !open_.empty() && open_.back() == '{';
        break;
      case ':':
        expect_key_ = false;
        break;
      case '"': {
        // Only its place tells a key from a value: after "{", or after "," directly inside an
        // object.
        const bool key = expect_key_ && !open_.empty() && open_.back() == '{';
        expect_key_ = false;
        in_string_ = true;
        // With depth_ 2, the value of "f" in {"args":{"f":"..."}} qualifies, as open_ is "{{"
        // there; a value directly in the outer object does not.
        candidate_ = !key && !lost_ && open_.size() >= depth_;
        string_at_ = i - 1;
        break;
      }
      default: break;
    }
  }
  return std::nullopt;
}

// The string so far begins "data:", a media type of plain bytes and
// ";base64,": its payload is decoded from here on.
std::optional<std::string> CallText::start_decoding() {
  const std::string_view string = std::string_view(text_).substr(string_at_ + 1);
  if (!string.starts_with(kScheme)) return std::nullopt;
  const std::string_view window = string.substr(kScheme.size(), kHeadMax);
  const size_t marker = window.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  if (!std::all_of(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(marker), plain_head_byte))
    return std::nullopt;
  auto decoded = std::make_shared<DecodedDataUrl>();
  decoded->head = std::string(string.substr(0, kScheme.size() + marker + kMarker.size()));
  // Copied before the cut below, since string views text_. It runs to the end of the text held, so
  // it can include the closing quote and what follows.
  std::string rest(string.substr(decoded->head.size()));
  // The opening quote goes too; decode() or write_back() puts one back.
  text_.resize(string_at_);
  text_.shrink_to_fit();  // the room the string took so far
  decoding_ = std::move(decoded);
  carried_ = 0;
  padding_ = 0;
  return rest;
}

std::string_view CallText::decode(std::string_view piece) {
  GrowingBytes& bytes = decoding_->bytes;
  size_t i = 0;
  while (i < piece.size()) {
    if (carried_ == 0 && padding_ == 0) {
      // Whole groups straight from the piece.
      const size_t whole = (piece.size() - i) / 4 * 4;
      // Ten characters left give whole = 8 and room for 6 bytes; the other 2 wait in carry_, if
      // need be until the next piece.
      if (whole > 0) {
        const size_t took = base64_decode_groups(piece.substr(i, whole), bytes.room(whole / 4 * 3));
        bytes.grew(took / 4 * 3);
        i += took;
        if (i == piece.size()) break;
      }
    }
    const char c = piece[i];
    if (padding_ == 0 && base64_sextet(c) >= 0) {
      carry_[carried_++] = c;
      ++i;
      if (carried_ == 4) {
        bytes.grew(base64_decode_groups(std::string_view(carry_, 4), bytes.room(3)) / 4 * 3);
        carried_ = 0;
      }
      continue;
    }
    // Padding may only fill up a group that has 2 or 3 characters, as in "QQ==" or "QUI=".
    if (c == '=' && carried_ + padding_ < 4 && carried_ >= 2) {
      ++padding_;
      ++i;
      continue;
    }
    // A quote ends the string only on a group boundary: nothing carried, or characters and padding
    // making 4.
    if (c != '"' || carried_ + padding_ != (carried_ == 0 ? 0 : 4)) return write_back(piece.substr(i));
    if (carried_ > 0) {
      // The last group, padded: its spare bits must be zero.
      const int v0 = base64_sextet(carry_[0]), v1 = base64_sextet(carry_[1]);
      const int v2 = carried_ == 3 ? base64_sextet(carry_[2]) : 0;
      // "QQ==" has v1 = 16, whose low four bits are zero, and gives the byte 65. "QR==" has v1 =
      // 17 and would give the same byte, so encoding it again would not return the text that came.
      if ((carried_ == 2 && (v1 & 0x0F) != 0) || (carried_ == 3 && (v2 & 0x03) != 0))
        return write_back(piece.substr(i));
      char* out = bytes.room(2);
      out[0] = static_cast<char>((v0 << 2) | (v1 >> 4));
      if (carried_ == 3) out[1] = static_cast<char>(((v1 & 0x0F) << 4) | (v2 >> 2));
      bytes.grew(static_cast<size_t>(carried_ - 1));
      carried_ = 0;
      padding_ = 0;
    }
    // The string ends here: "" stands in for it.
    set_aside_.push_back(text_.size());
    // feed() scans from the end of text_, past these quotes, so the string state is reset by hand
    // below.
    text_ += "\"\"";
    attachments_.push_back(std::move(decoding_));
    decoding_.reset();
    in_string_ = false;
    candidate_ = false;
    return piece.substr(i + 1);
  }
  return {};
}

std::string_view CallText::write_back(std::string_view rest) {
  // Rebuilds the string in the order it was read: quote, head, whole groups, carried characters,
  // padding. What is returned starts at the first character not consumed.
  text_ += '"';
  decoding_->append_text(text_);  // whole groups: the very characters read
  text_.append(carry_, static_cast<size_t>(carried_));
  text_.append(static_cast<size_t>(padding_), '=');
  decoding_.reset();
  carried_ = 0;
  padding_ = 0;
  // scan() resumes inside this string, and with candidate_ false it does not try to decode it
  // again.
  in_string_ = true;
  escaped_ = false;
  candidate_ = false;
  return rest;
}

Json CallText::read(std::vector<json::KeyPath>& repeats, size_t drop_last) {
  const std::string_view text = std::string_view(text_).substr(0, text_.size() - drop_last);
  try {
    return json::parse_noting_repeats(text, repeats, set_aside_);
  } catch (const json::ReadError&) {
    // Without attachments text_ already is the text given, so a second reading would change
    // nothing.
    if (attachments_.empty()) throw;
  }
  // Read as given, so that the fault is told as it would be.
  repeats.clear();
  // Built before the two lists are cleared, as it needs both.
  std::string given = given_text();
  attachments_.clear();
  set_aside_.clear();
  text_ = std::move(given);
  return json::parse_noting_repeats(std::string_view(text_).substr(0, text_.size() - drop_last), repeats);
}

CallAttachments CallText::take_attachments() {
  // The positions go with the attachments, so given_text() can no longer restore the strings after
  // this.
  set_aside_.clear();
  return std::exchange(attachments_, {});
}

std::string CallText::given_text() const {
  std::string out;
  out.reserve(given_);
  size_t from = 0;
  for (size_t k = 0; k < set_aside_.size(); ++k) {
    out.append(text_, from, set_aside_[k] - from);
    out += '"';
    attachments_[k]->append_text(out);
    out += '"';
    // Steps over the two quotes that stood in for the string.
    from = set_aside_[k] + 2;
  }
  out.append(text_, from);
  return out;
}

void CallText::clear() {
  // A buffer above 1 MiB is released; a smaller one is kept for the next call to fill.
  if (text_.capacity() > kDecodeFrom) std::string().swap(text_);
  else text_.clear();
  given_ = 0;
  set_aside_.clear();
  attachments_.clear();
  open_.clear();
  lost_ = in_string_ = escaped_ = expect_key_ = candidate_ = false;
  string_at_ = 0;
  decoding_.reset();
  carried_ = padding_ = 0;
}

}  // namespace mosk::platform
