#pragma once
// The forms of a call's answer besides a plain JSON value. Commands answer a
// Json, and the dispatcher and every bridge's answer channel carry one; an
// answer that a bridge writes in a form of its own travels as a JSON binary
// value whose subtype names the form. The program's JSON reader never makes
// a binary value, so no other answer is taken for one.
//
// The one such form today is raw bytes (a PDF): an ArrayBuffer in the page,
// the body of an application/octet-stream response over HTTP, Base64 text in
// the JSON-lines bridge's "bytes" member. The bridges write every answer
// that is not bytes through append_json(), so a further form (JSON text a
// command has made ready, written as it is) is one more subtype and one more
// case in append_json(), with nothing to change in the bridges.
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
// The bytes of an answer that is_bytes(), valid while the answer lives.
std::string_view byte_view(const Json& answer);

// Appends the JSON text of an answer that is not bytes.
void append_json(std::string& out, const Json& answer);

}  // namespace mosk::platform::reply
