#pragma once
// What the account features remember between runs, in the OS credential
// store under the service "mosk-desktop". Every value is written in chunks:
// K + ".count" holds the number of chunks N (unsigned decimal) and K + ".0"
// ... K + "." + (N - 1) hold consecutive pieces of at most 1000 characters
// (Unicode scalar values), all but the last exactly 1000; an empty value is
// N = 0 with no chunks. A value stored whole under K itself is read too (it
// wins), and the next write of K removes it.
//
// One process-wide lock serialises these operations, so two writers of one
// key never interleave their chunks.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace mosk::auth {

inline constexpr std::string_view kService = "mosk-desktop";
inline constexpr size_t kChunkChars = 1000;

namespace keys {
inline constexpr std::string_view kAccessToken = "auth.access_token";
inline constexpr std::string_view kRefreshToken = "auth.refresh_token";
inline constexpr std::string_view kProfileJson = "auth.profile_json";
inline constexpr std::string_view kDisplayName = "auth.display_name";
inline constexpr std::string_view kDisplayNameSkippedAt = "auth.display_name_skipped_at";
inline constexpr std::string_view kFirstLaunchAt = "auth.first_launch_at";
inline constexpr std::string_view kAnonAccessToken = "feedback.anon_access_token";
inline constexpr std::string_view kAnonRefreshToken = "feedback.anon_refresh_token";
}  // namespace keys

// The value, or none when it is absent, unreadable, or its chunks are
// incomplete (a chunk missing, a count that is not a number).
std::optional<std::string> keychain_get(std::string_view key);

// Replaces the value: removes the whole entry and the old chunks, then
// writes the count and the chunks in order. A failure returns the store's
// text; chunks already written stay.
Expected<void> keychain_set(std::string_view key, std::string_view value);

// Removes the whole entry, the chunks and the count; the store's text when
// removing the entry or the count failed (a value that is not there is no
// failure). A count that is not a number stays.
Expected<void> keychain_remove(std::string_view key);
// keychain_remove with its failure ignored.
void keychain_delete(std::string_view key);

// An unsigned decimal number as the count entry holds it (an optional
// leading "+", nothing else); none otherwise.
std::optional<size_t> parse_chunk_count(std::string_view text);

}  // namespace mosk::auth
