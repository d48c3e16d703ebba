#pragma once
#include <string>
#include <string_view>

namespace mosk {
// A random version-4 UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string new_uuid();
// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
// True for exactly 64 lower-case hex digits (a content hash usable as a file name).
bool is_sha256_hex(std::string_view text);
// Fills a buffer with cryptographically random bytes.
void random_bytes(void* out, size_t len);
// Whether a text given equals a secret, in a time that does not depend on
// where they differ.
bool same_secret(std::string_view given, std::string_view secret);
}  // namespace mosk
