#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mosk::updater {
// minisign signatures: Ed25519 over the data ("Ed") or over its BLAKE2b-512
// digest ("ED"), plus the global signature over the signature and the trusted
// comment. Keys and signatures are given as the updater carries them: base64
// of the whole minisign file (comment lines included).

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Throws UpdateError when the text is not a minisign public key.
MinisignPublicKey parse_public_key(std::string_view base64_file);

// Throws UpdateError unless `signature_base64_file` is a valid minisign
// signature of `data` by `key` (key id, signature and trusted comment all
// checked). Returns the trusted comment.
std::string verify_signature(const MinisignPublicKey& key, std::string_view signature_base64_file,
                             std::string_view data);
}  // namespace mosk::updater
