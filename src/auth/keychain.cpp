#include "auth/keychain.h"

#include <charconv>
#include <mutex>

#include "platform/credentials.h"
#include "util/unicode.h"

namespace mosk::auth {
namespace {

std::mutex& keychain_mutex() {
  static std::mutex m;
  return m;
}

std::string count_key(std::string_view key) { return std::string(key) + ".count"; }
std::string chunk_key(std::string_view key, size_t i) { return std::string(key) + "." + std::to_string(i); }

// REQUIRES: keychain_mutex(). Removes the whole entry, then the chunks the
// count names and the count; the first failure of removing the entry or the
// count is returned once all were tried. Chunks are only ever written as a
// prefix from ".0", so the first one missing (or not removable) ends the
// chunks: a count damaged into a huge number costs one call, not billions.
Expected<void> remove_value(platform::CredentialStore& store, std::string_view key) {
  std::optional<std::string> failure;
  auto note = [&failure](const Expected<bool>& removed) {
    if (!removed && !failure) failure = removed.error();
  };
  note(store.remove(kService, key));
  const std::string count = count_key(key);
  std::optional<std::string> stored = store.get(kService, count);
  std::optional<size_t> chunks = stored ? parse_chunk_count(*stored) : std::nullopt;
  if (chunks) {
    for (size_t i = 0; i < *chunks; ++i) {
      Expected<bool> removed = store.remove(kService, chunk_key(key, i));
      if (!removed || !*removed) break;
    }
    note(store.remove(kService, count));
  }
  if (failure) return unexpected(*failure);
  return {};
}

}  // namespace

std::optional<size_t> parse_chunk_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> keychain_get(std::string_view key) {
  std::lock_guard lock(keychain_mutex());
  std::shared_ptr<platform::CredentialStore> store = platform::credentials();
  if (std::optional<std::string> whole = store->get(kService, key)) return whole;
  std::optional<std::string> count = store->get(kService, count_key(key));
  std::optional<size_t> chunks = count ? parse_chunk_count(*count) : std::nullopt;
  if (!chunks) return std::nullopt;
  std::string value;
  for (size_t i = 0; i < *chunks; ++i) {
    std::optional<std::string> chunk = store->get(kService, chunk_key(key, i));
    if (!chunk) return std::nullopt;
    value += *chunk;
  }
  return value;
}

Expected<void> keychain_set(std::string_view key, std::string_view value) {
  std::lock_guard lock(keychain_mutex());
  std::shared_ptr<platform::CredentialStore> store = platform::credentials();
  (void)remove_value(*store, key);
  std::vector<std::string_view> runs;
  for (std::string_view rest = value; !rest.empty();) {
    runs.push_back(take_chars(rest, kChunkChars));
    rest.remove_prefix(runs.back().size());
  }
  if (Expected<void> done = store->set(kService, count_key(key), std::to_string(runs.size())); !done) return done;
  for (size_t i = 0; i < runs.size(); ++i)
    if (Expected<void> done = store->set(kService, chunk_key(key, i), runs[i]); !done) return done;
  return {};
}

Expected<void> keychain_remove(std::string_view key) {
  std::lock_guard lock(keychain_mutex());
  return remove_value(*platform::credentials(), key);
}

void keychain_delete(std::string_view key) { (void)keychain_remove(key); }

}  // namespace mosk::auth
