/*
 * Reads minisign public keys and checks signatures with OpenSSL. Both inputs are unwrapped twice:
 * base64 gives the text of the minisign file, and a line of that text is again base64 for the
 * binary fields. parse_public_key yields the key id and key that verify_signature then needs.
 * Every failed check throws UpdateError, so a normal return means both the data signature and the
 * comment signature matched.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "updater/error.h"
#include "util/base64.h"

namespace mosk::updater {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two lines, while "a\n\nb" gives three. A carriage return before the newline is
// dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string decode(std::string_view text, const char* what) {
  auto bytes = base64_decode(text);
  if (!bytes) throw UpdateError(std::string(what) + " is not valid base64");
  return *bytes;
}

// A failure to set up OpenSSL gives false just like a mismatch, so callers treat both as a
// refusal.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Returns the 64 raw digest bytes, not hex, because these bytes are the message that an "ED"
// signature covers.
std::string blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1)
    throw UpdateError("BLAKE2b digest failed");
  return std::string(reinterpret_cast<char*>(digest), size);
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The closing space belongs to the prefix: what follows it is the exact text covered by the global
// signature.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

MinisignPublicKey parse_public_key(std::string_view base64_file) {
  std::string file = decode(base64_file, "the update public key");
  auto lines = lines_of(file);
  // Stays empty when the file has only comments or blank lines; it then decodes to nothing and the
  // size check below refuses it.
  std::string_view key_line;
  for (auto line : lines) {
    if (line.empty() || line.substr(0, kUntrusted.size()) == kUntrusted) continue;
    key_line = line;
    break;
  }
  std::string raw = decode(key_line, "the update public key line");
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which fixes the copy
  // offsets 2 and 10 below.
  if (raw.size() != 42 || raw.substr(0, 2) != "Ed") throw UpdateError("the update public key is not a minisign Ed25519 key");
  MinisignPublicKey key;
  std::copy(raw.begin() + 2, raw.begin() + 10, key.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return key;
}

std::string verify_signature(const MinisignPublicKey& key, std::string_view signature_base64_file,
                             std::string_view data) {
  std::string file = decode(signature_base64_file, "the signature");
  auto lines = lines_of(file);
  // The line count is tested first, since the later conditions index into the list.
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    throw UpdateError("the signature is not a minisign signature");
  std::string sig = decode(lines[1], "the signature line");
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (sig.size() != 74) throw UpdateError("the signature is not a minisign signature");
  std::string_view algorithm = std::string_view(sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") throw UpdateError("the signature's algorithm is not supported");
  // Comparing ids first gives a clearer message than a failed signature would. The id alone proves
  // nothing; the check below does.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(sig.data() + 2)))
    throw UpdateError("the signature was made with a different key");
  std::string_view signature = std::string_view(sig).substr(10);

  bool ok = algorithm == "Ed" ? ed25519_verify(key.key, signature, data)
                              : ed25519_verify(key.key, signature, blake2b512(data));
  if (!ok) throw UpdateError("the signature does not match the data");

  std::string_view trusted = lines[2].substr(kTrusted.size());
  std::string global = decode(lines[3], "the global signature");
  if (global.size() != 64) throw UpdateError("the global signature is malformed");
  // The global signature covers the 64 signature bytes followed directly by the comment without
  // its prefix. This ties the comment to this signature, so one taken from another release fails.
  std::string signed_comment(signature);
  signed_comment.append(trusted);
  if (!ed25519_verify(key.key, global, signed_comment)) throw UpdateError("the trusted comment does not match its signature");
  return std::string(trusted);
}

}  // namespace mosk::updater
