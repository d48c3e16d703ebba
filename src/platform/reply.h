#pragma once
// The forms of a call's answer besides a plain JSON value. Commands answer a
// Json, and the dispatcher and every bridge's answer channel carry one; an
// answer that a bridge writes in a form of its own travels as a JSON binary
// value whose subtype names the form. The program's JSON reader never makes
// a binary value, so no other answer is taken for one.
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
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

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
bool is_json_text(const Json& answer);

// Appends the JSON text of an answer that is not bytes: ready text as it is,
// any other value written compactly.
void append_json(std::string& out, const Json& answer);

// The answer as a JSON value: ready text read back with its members in the
// order written (each kept, as written), whole numbers that are not negative
// unsigned, as json::to_value() builds them; any other answer as it is.
Json value_of(Json answer);

}  // namespace mosk::platform::reply
