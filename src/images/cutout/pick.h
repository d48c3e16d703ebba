#pragma once
// Photo suggestions: whether a picture shows a lone product on a plain light
// background (or is already cut out), and per project which suggestions the
// user dismissed and whether the note about them was seen. The interface
// forms the suggestions; the keys it dismisses are opaque text here.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "records/replies.h"

namespace mosk::cutout::pick {

inline constexpr const char* kSkippedKey = "photo_suggest_skipped_v1";
inline constexpr const char* kNoteSeenKey = "photo_suggest_note_seen_v1";

// The dismissed keys (empty when the entry is missing or not a JSON array of
// strings) and whether the note entry exists.
records::PhotoSuggestState load_state(db::Connection& conn);
// Appends the keys not yet in the list, in order, and writes the list back
// (also when nothing was added).
void skip_keys(db::Connection& conn, const std::vector<std::string>& keys);
void note_seen(db::Connection& conn);

// True: a lone product on a plain light background, or a picture with
// transparent pixels already. False: a busy or dark background, or a line
// drawing. None: not decodable, or under 32 pixels on a side once reduced to
// fit 800 × 800.
std::optional<bool> is_lone_product(std::span<const uint8_t> bytes);

}  // namespace mosk::cutout::pick
