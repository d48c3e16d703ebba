#pragma once
// The forms of a call's answer besides a plain JSON value. Commands answer a
// Json, and the dispatcher and every bridge's answer channel carry one; an
// answer that a bridge writes in a form of its own travels as a JSON binary
// value whose subtype names the form. The program's JSON reader makes no
// binary value of these subtypes (only its stand-ins for strings set aside,
// json::kSetAsideSubtype), so no other answer is taken for one.
//
// Two such forms:
// - raw bytes (a PDF): an ArrayBuffer in the page, the body of an
//   application/octet-stream response over HTTP, Base64 text in the
//   JSON-lines bridge's "bytes" member;
// - JSON text a command has made ready (a large list written straight from
//   its records, with no tree built between), written by append_json() as it
//   is. The bridges write every answer that is not bytes through
//   append_json(), so they need nothing of their own for it.
// A caller that reads an answer as a value (the in-process callers of
// dispatch::call_and_wait, the tests) takes it through value_of(), which
// gives ready text as the value it was written from.
//
// Buffers. Ready text is written once, by json::Writer, straight into the
// byte buffer the answer then holds (write_json_text()); nothing copies it
// on the way to the bridge. Whoever has sent an answer gives its buffer back
// (recycle()), and the next ready answer is written into it: a large list
// asked for again finds its room made and its pages already in memory. What
// stays resident between answers is bounded:
//  - at most kKeptBuffers buffers are kept, the one given back last taken
//    first;
//  - a buffer is kept only when its room is at most kKeepAlways, or at most
//    four times the text it last held and at most kKeepAtMost; so a huge
//    answer followed by small ones does not keep the huge buffer (the first
//    small answer written into it lets it go).
// An answer dropped without being given back frees its buffer as any value
// does.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "json/writer.h"

namespace mosk::platform::reply {

// The subtype that marks raw bytes.
inline constexpr std::uint64_t kBytesSubtype = 0x4d;

// An answer of raw bytes.
Json bytes(std::string_view data);
bool is_bytes(const Json& answer);
// The bytes of an answer that is_bytes() (or the text of one that
// is_json_text()), valid while the answer lives.
std::string_view byte_view(const Json& answer);

// The subtype that marks ready JSON text.
inline constexpr std::uint64_t kJsonTextSubtype = 0x4a;

// An answer of ready JSON text: one value as json::Writer writes it compactly
// (json::to_text), which is what makes value_of() give back the very value.
Json json_text(std::string_view text);
// The same, holding these bytes themselves.
Json json_text(std::vector<uint8_t> text);
bool is_json_text(const Json& answer);

inline constexpr size_t kKeptBuffers = 2;
inline constexpr size_t kKeepAlways = size_t{1} << 20;
inline constexpr size_t kKeepAtMost = size_t{256} << 20;

// An empty buffer for an answer's text: a kept one when there is one.
std::vector<uint8_t> take_buffer();
// The answer's buffer (bytes or ready text) given back once it was sent; the
// answer is left empty. Any other answer is left as it is.
void recycle(Json& answer);
// The room of the buffers kept now, in bytes.
size_t kept_bytes();

// Ready text written by `write(json::Writer&)` into a kept buffer, with room
// for `expected` bytes made up front.
template <class Write>
Json write_json_text(size_t expected, Write&& write) {
  json::Writer w(take_buffer(), expected);
  std::forward<Write>(write)(w);
  return json_text(w.take_bytes());
}

// write_json_text() sized by the answer of the same kind before it: `last`
// holds that answer's length (an eighth more is made room for) and is set
// to this one's.
template <class Write>
Json write_json_text_like(std::atomic<size_t>& last, Write&& write) {
  const size_t expected = last.load(std::memory_order_relaxed);
  Json text = write_json_text(expected + expected / 8, std::forward<Write>(write));
  last.store(byte_view(text).size(), std::memory_order_relaxed);
  return text;
}

// Appends the JSON text of an answer that is not bytes: ready text as it is,
// any other value written compactly.
void append_json(std::string& out, const Json& answer);

// The answer as a JSON value: ready text read back with its members in the
// order written (each kept, as written), whole numbers that are not negative
// unsigned, as json::to_value() builds them; any other answer as it is.
Json value_of(Json answer);

}  // namespace mosk::platform::reply
