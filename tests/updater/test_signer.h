/*
 * Creates a fresh Ed25519 key pair and random key id per object, then writes public keys and
 * signatures as minisign text wrapped in base64. The public key and the signatures both embed the
 * current key id, which lets a reader match them. Changing the id between the two calls therefore
 * produces a pair that no longer matches, though the key is the same.
 */
#pragma once
// A minisign signer for tests: makes a fresh Ed25519 key in memory and writes
// public keys and signatures in the updater's base64-of-file form.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/base64.h"

namespace mosk::updater::testing {

class TestSigner {
 public:
  TestSigner() {
    // Must start as null so that key generation allocates a new key; key_ then takes ownership of
    // it.
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
      throw std::runtime_error("key generation failed");
    key_.reset(raw);
    size_t len = public_key_.size();
    EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &len);
    RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
  }

  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

  std::string public_key_setting() const {
    // Two tag bytes, eight of key id and 32 of key make 42 bytes, or 56 base64 characters.
    std::string line = "Ed" + bytes(key_id_) + bytes(public_key_);
    return base64_encode("untrusted comment: minisign public key TEST\n" + base64_encode(line) + "\n");
  }

  // prehashed: the "ED" form over the BLAKE2b-512 digest.
  std::string sign(std::string_view data, bool prehashed = false,
                   std::string trusted = "timestamp:1765929600\tfile:mosk.AppImage") const {
    std::string message(data);
    if (prehashed) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int size = 0;
      EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr);
      // From here on the 64-byte digest is signed in place of the data.
      message.assign(reinterpret_cast<char*>(digest), size);
    }
    std::string sig = raw_sign(message);
    std::string line = std::string(prehashed ? "ED" : "Ed") + bytes(key_id_) + sig;
    // The second signature covers the first one plus the comment text, so changing either
    // invalidates it.
    std::string global = raw_sign(sig + trusted);
    return base64_encode("untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
                         "\ntrusted comment: " + trusted + "\n" + base64_encode(global) + "\n");
  }

 private:
  template <size_t N>
  static std::string bytes(const std::array<std::uint8_t, N>& a) {
    // The explicit length keeps zero bytes, which would otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(a.data()), a.size());
  }

  std::string raw_sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t len = sizeof sig;
    // Ed25519 hashes internally, so no digest may be named, and the message is signed in one call.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
      throw std::runtime_error("signing failed");
    return std::string(reinterpret_cast<char*>(sig), len);
  }

  // The deleter is a function pointer, so it has to be supplied here before the constructor fills
  // in the key.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace mosk::updater::testing
