#pragma once
// Layers of the markup drawn over one PDF attachment revision. Each attachment
// has its own stack; the default layer ("Layer 1") receives new elements and
// the notes layer (not printed) receives notes.
//
// Every function runs on the open project connection inside the caller's
// transaction or savepoint, writes nothing else, and throws db::SqliteError on
// any database error (a missing attachment fails the insert's foreign key).
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::byggesak::overlay_layers {

// Id of the attachment's default layer, inserting "Layer 1" at position 0
// when the attachment has no live default layer.
std::string ensure_default_layer(db::Connection& conn, std::string_view attachment_id);

// Id of the attachment's notes layer: the live non-printable layer holding
// the most live notes of the attachment (lower position on a tie). When there
// is none, the default layer is ensured first and a new layer "Notes",
// not printable, goes in above every live layer.
std::string notes_layer_for_attachment(db::Connection& conn, std::string_view attachment_id);

}  // namespace mosk::byggesak::overlay_layers
