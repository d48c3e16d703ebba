/*
 * Keeps a tree of spaces in one table, where each row carries its full path, so subtrees are read,
 * deleted and moved by a text range on that path instead of recursion. Reads go through read_space
 * and see live rows only. The writers that return a Space change the row first and then read it
 * back with get_space, which is also what reports a missing id. Creating and moving a space must
 * keep parent_id, depth and path in agreement, because the subtree queries look at the path alone.
 */
#include "spaces/tree.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "spaces/room_codes/ref_codes.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::spaces {

namespace {

constexpr std::string_view kKinds[] = {"room", "zone", "floor", "facade", "outdoor", "unit", "building", "other"};

// The order is fixed: read_space picks the columns by index, so a change here needs the same
// change there.
#define SPACE_COLUMNS "id, name, kind, parent_id, depth, path, prefix, position, created_at, updated_at"
// The rows of the subtree at path ?1: the path itself and every path that
// begins with it and "/". Written as a range on the path index rather than
// LIKE, whose "_" is a wildcard and which folds case: a path that begins with
// "P/" sorts at or after "P/" and before "P0" ('0' follows '/'), so the whole
// subtree lies in [P, P0); the last test drops the other paths of that range
// ("P-x", "P.x").
#define IN_SUBTREE "(path >= ?1 AND path < ?1 || '0' AND (path = ?1 OR path >= ?1 || '/'))"

Space read_space(const db::Statement& st) {
  Space s;
  s.id = st.get_text(0);
  s.name = st.get_text(1);
  s.kind = st.get_text(2);
  s.parent_id = st.get_opt_text(3);
  s.depth = st.get_int(4);
  s.path = st.get_text(5);
  s.prefix = st.get_opt_text(6);
  s.position = st.get_double(7);
  s.created_at = st.get_text(8);
  s.updated_at = st.get_text(9);
  return s;
}

template <class... A>
std::vector<Space> query_spaces(db::Connection& conn, std::string_view sql, const A&... args) {
  return db::query_rows(conn, sql, read_space, args...);
}

// The character after the root must be a slash, otherwise "/ab" would count as lying inside "/a".
bool inside_subtree(std::string_view path, std::string_view root) {
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

bool is_space_kind(std::string_view kind) {
  for (std::string_view k : kKinds)
    if (k == kind) return true;
  return false;
}

void require_space_kind(std::string_view kind) {
  if (!is_space_kind(kind)) throw AppError::invalid("unknown space kind: " + std::string(kind));
}

Space get_space(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare("SELECT " SPACE_COLUMNS " FROM spaces WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  return read_space(st);
}

std::vector<Space> list_spaces(db::Connection& conn) {
  return query_spaces(conn, "SELECT " SPACE_COLUMNS
                            " FROM spaces WHERE deleted_at IS NULL ORDER BY path ASC, position ASC, created_at ASC");
}

// The lower bound ends in a slash, which leaves out the space itself: for "/a" the range runs from
// "/a/" up to "/a0", so "/a/b" is in and "/a" is not. No further test is needed, as every path in
// that range begins with "/a/".
std::vector<Space> descendants(db::Connection& conn, std::string_view id) {
  const Space root = get_space(conn, id);
  return query_spaces(conn,
                      "SELECT " SPACE_COLUMNS " FROM spaces WHERE deleted_at IS NULL "
                      "AND path >= ?1 || '/' AND path < ?1 || '0' ORDER BY path ASC, position ASC",
                      root.path);
}

// Takes the ids from the stored path rather than following parent_id. "/a/b/c" splits into a, b
// and c, and the empty piece before the first slash is skipped.
std::vector<Space> ancestors(db::Connection& conn, std::string_view id) {
  const Space space = get_space(conn, id);
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= space.path.size()) {
    size_t end = space.path.find('/', start);
    if (end == std::string::npos) end = space.path.size();
    if (end > start) ids.push_back(space.path.substr(start, end - start));
    start = end + 1;
  }
  // The last id is the space itself.
  if (!ids.empty()) ids.pop_back();
  std::vector<Space> out;
  for (const std::string& ancestor : ids) {
    try {
      out.push_back(get_space(conn, ancestor));
    } catch (const db::NoRowsError&) {
    }
  }
  return out;
}

// Looks up the path directly instead of through get_space, so a missing id gives an empty list and
// no exception.
std::vector<std::string> subtree_ids(db::Connection& conn, std::string_view id) {
  auto path = conn.query_opt_text("SELECT path FROM spaces WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!path) return {};
  return db::query_rows(conn, "SELECT id FROM spaces WHERE deleted_at IS NULL AND " IN_SUBTREE,
                        [](const db::Statement& st) { return st.get_text(0); }, *path);
}

Space create_space(db::Connection& conn, std::string_view name, std::string_view kind,
                   const std::optional<std::string>& parent_id, std::string_view now) {
  const std::string id = new_uuid();
  int64_t depth = 0;
  std::string path = "/" + id;
  if (parent_id) {
    const Space parent = get_space(conn, *parent_id);
    depth = parent.depth + 1;
    // The path already starts with a slash, so a parent at "/a" and a new id b give "/a/b".
    path = parent.path + path;
  }
  double position = 1;
  try {
    // IS rather than = lets the same condition work for the top level, where the parent is NULL
    // and = would match no row.
    position = rules::next_position(conn, "spaces", "parent_id IS ?1", parent_id);
  } catch (const db::SqliteError&) {
    // A new space without a readable sibling position goes first.
  }
  conn.execute(
      "INSERT INTO spaces (id, name, kind, parent_id, depth, path, position, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, 'solo')",
      id, name, kind, parent_id, depth, path, position, now);
  return get_space(conn, id);
}

// The whole subtree gets the same deleted_at. Descendants deleted earlier are not matched and keep
// their own time.
void delete_space(db::Connection& conn, std::string_view id, std::string_view now) {
  const Space space = get_space(conn, id);
  conn.execute("UPDATE spaces SET deleted_at = ?2, updated_at = ?2 WHERE deleted_at IS NULL AND " IN_SUBTREE,
               space.path, now);
}

Space reparent_space(db::Connection& conn, std::string_view id, const std::optional<std::string>& new_parent_id,
                     std::string_view now) {
  const Space space = get_space(conn, id);
  int64_t new_depth = 0;
  std::string new_path = "/" + space.id;
  if (new_parent_id) {
    if (*new_parent_id == id) throw AppError::invalid("a space cannot be its own parent");
    const Space parent = get_space(conn, *new_parent_id);
    // Such a move would cut the subtree off in a loop, with the parent's path containing the space
    // being moved. The check needs the old paths, so it comes before any update.
    if (inside_subtree(parent.path, space.path))
      throw AppError::invalid("cannot move a space into its own descendant");
    new_depth = parent.depth + 1;
    new_path = parent.path + new_path;
  }
  // Swaps the leading part of each path and shifts each depth by the same difference. Moving
  // "/a/b" under "/c" turns "/a/b/d" into "/c/b/d": substr keeps "/d" from character 5 on, and the
  // depth change is 1 - 1 = 0. The right-hand sides and the WHERE clause see the old path, so one
  // statement covers the space and its descendants.
  conn.execute(
      "UPDATE spaces SET path = ?2 || substr(path, length(?1) + 1), depth = depth + ?3, updated_at = ?4 "
      "WHERE deleted_at IS NULL AND " IN_SUBTREE,
      space.path, new_path, new_depth - space.depth, now);
  // Only the moved space gets a new parent; its descendants keep theirs.
  conn.execute("UPDATE spaces SET parent_id = ?1, updated_at = ?2 WHERE id = ?3", new_parent_id, now, space.id);
  return get_space(conn, id);
}

// Changes just this row's name. Paths are built from ids, so none has to be rewritten, and
// products that name a room are left to rename_room.
Space rename_space(db::Connection& conn, std::string_view id, std::string_view name, std::string_view now) {
  conn.execute("UPDATE spaces SET name = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", name, now, id);
  // An update that matches no row does not fail by itself; this read throws for a missing or
  // deleted id.
  return get_space(conn, id);
}

Space set_space_position(db::Connection& conn, std::string_view id, double position, std::string_view now) {
  conn.execute("UPDATE spaces SET position = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", position, now,
               id);
  return get_space(conn, id);
}

// The kind is stored as given; require_space_kind is a separate call that has to come before.
Space set_space_kind(db::Connection& conn, std::string_view id, std::string_view kind, std::string_view now) {
  conn.execute("UPDATE spaces SET kind = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", kind, now, id);
  return get_space(conn, id);
}

Space set_space_prefix(db::Connection& conn, std::string_view id, const std::optional<std::string>& prefix,
                       std::string_view now) {
  std::optional<std::string> stored;
  if (prefix && !trim(*prefix).empty()) stored = std::string(trim(*prefix));
  conn.execute("UPDATE spaces SET prefix = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", stored, now,
               id);
  return get_space(conn, id);
}

// The lookup compares the name exactly, so "bath" does not find a space called "Bath" and a second
// room is created.
std::string find_or_create_room(db::Connection& conn, std::string_view room_name, std::string_view now) {
  if (auto found = conn.query_opt_text(
          "SELECT id FROM spaces WHERE deleted_at IS NULL AND kind = 'room' AND name = ?1 LIMIT 1", room_name))
    return *found;
  const std::string id = new_uuid();
  // May write to room_prefixes, so even this step needs the caller's transaction.
  const std::string prefix = ref_codes::ensure_room_prefix(conn, room_name);
  // The room order's key is NOCASE, so its row matches in any ASCII case.
  double position;
  auto st = conn.prepare("SELECT position FROM room_order WHERE room_name = ?1");
  st.bind(1, room_name);
  if (st.step()) {
    // Saved positions count from 0, so the first room in the order gets position 0.
    position = st.get_double(0);
    st.reset();
  } else {
    st.reset();
    position = rules::next_position(conn, "spaces", "parent_id IS NULL");
  }
  // A room made here is always top level: no parent, depth 0 and a path of just its own id.
  conn.execute(
      "INSERT INTO spaces (id, name, kind, parent_id, depth, path, prefix, position, created_at, updated_at, "
      "updated_by) VALUES (?1, ?2, 'room', NULL, 0, ?3, ?4, ?5, ?6, ?6, 'solo')",
      id, room_name, "/" + id, prefix, position, now);
  return id;
}

}  // namespace mosk::spaces

MOSK_JSON_RECORD_INSTANCE(mosk::spaces::SpaceNode)
