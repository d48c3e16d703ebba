#pragma once
// The space tree: buildings, floors, rooms ... nested to any depth, soft
// deleted by whole subtrees. Each row stores its materialised `path` ("/" and
// the ids of its ancestors and itself) and `depth`, so a subtree is one
// comparison on the path and a move is one update, with no walk.
//
// Operations run on the caller's connection inside its lock and
// transaction. "Live" rows have deleted_at NULL. Spaces write no change-log
// row and leave `meta` alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::spaces {

struct SpaceNode {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<std::string> parent_id;
  int64_t depth = 0;
  std::string path;
  std::optional<std::string> prefix;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const SpaceNode&) const = default;
};
inline auto json_record(json::Tag<SpaceNode>) {
  using R = SpaceNode;
  return json::record<R>("SpaceNode",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("kind", &R::kind),
      json::field("parentId", &R::parent_id),
      json::field("depth", &R::depth),
      json::field("path", &R::path),
      json::field("prefix", &R::prefix),
      json::field("position", &R::position),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

using Space = spaces::SpaceNode;

// "room", "zone", "floor", "facade", "outdoor", "unit", "building", "other",
// compared exactly.
bool is_space_kind(std::string_view kind);
// AppError Invalid "unknown space kind: KIND" unless it is one.
void require_space_kind(std::string_view kind);

// The live space; db::NoRowsError when there is none.
Space get_space(db::Connection& conn, std::string_view id);
// Every live space, by path, then position, then created_at (a parent
// before its descendants).
std::vector<Space> list_spaces(db::Connection& conn);
// The live spaces below `id` (not itself), by path, then position.
std::vector<Space> descendants(db::Connection& conn, std::string_view id);
// The live ancestors, top level first; one that cannot be read is left out.
std::vector<Space> ancestors(db::Connection& conn, std::string_view id);
// The live space and all its live descendants, in no order; empty for a
// missing or deleted id.
std::vector<std::string> subtree_ids(db::Connection& conn, std::string_view id);

// A new space after its live siblings (name trimmed, kind checked by the
// caller); the parent must be live.
Space create_space(db::Connection& conn, std::string_view name, std::string_view kind,
                   const std::optional<std::string>& parent_id, std::string_view now);
// Marks the live space and its live subtree deleted at `now`.
void delete_space(db::Connection& conn, std::string_view id, std::string_view now);
// Moves the space and its subtree under `new_parent_id` (none: the top
// level), rewriting every path and depth of the subtree. AppError Invalid
// for a move under itself or its own descendants. The position stays.
Space reparent_space(db::Connection& conn, std::string_view id, const std::optional<std::string>& new_parent_id,
                     std::string_view now);

// Single-column updates of a live space, each read back (NoRowsError for a
// missing or deleted id). The prefix is stored trimmed, blank as none.
Space rename_space(db::Connection& conn, std::string_view id, std::string_view name, std::string_view now);
Space set_space_position(db::Connection& conn, std::string_view id, double position, std::string_view now);
Space set_space_kind(db::Connection& conn, std::string_view id, std::string_view kind, std::string_view now);
Space set_space_prefix(db::Connection& conn, std::string_view id, const std::optional<std::string>& prefix,
                       std::string_view now);

// The id of a live room space named exactly `room_name` (case-sensitive, any
// level); when there is none, a new top-level room with the room's code as
// prefix (ref_codes::ensure_room_prefix, which may store one) and
// the room's place in the room order, or after the last top-level space.
std::string find_or_create_room(db::Connection& conn, std::string_view room_name, std::string_view now);

}  // namespace mosk::spaces

// Read and written once, in spaces/tree.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::spaces::SpaceNode)
