/*
 * Makes test databases in three ways and fills an open project with rows. Databases at a chosen
 * version come from migrations, with in-memory ones copied from a per-version cache, while
 * SeededProject writes ready-made template bytes to disk and opens them. ProjectBuilder then works
 * on the project held by an AppState: its methods take an id from one shared counter or a hash
 * from the bytes, insert through the state's connection and return that key. Rows that others
 * refer to, such as rooms, products and slots, have to be placed first.
 */
#include "support/project_fixture.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "support/seeded_project.h"
#include "util/files.h"
#include "util/ids.h"

namespace mosk::testing {

// A missing file and an empty one give the same result here, so a test that must tell them apart
// needs another check.
std::string read_bytes(const std::string& path) { return read_file(path).value_or(std::string()); }

void write_bytes(const std::string& path, const std::string& bytes) { write_file_bytes(path, bytes); }

// The lock is held for the whole call, so two threads asking for the same version cannot both
// migrate it, and the map is not changed while being read.
db::Connection project_at(int version) {
  static std::mutex mu;
  static std::map<int, std::vector<unsigned char>> made;
  std::lock_guard lock(mu);
  auto c = db::Connection::open(":memory:");
  // Foreign key enforcement belongs to the connection and is not stored in the database image, so
  // it is switched on here for the migrated and the copied database alike.
  c.exec("PRAGMA foreign_keys = 1");
  auto it = made.find(version);
  if (it == made.end()) {
    db::migrations::migrate_to(c, version);
    sqlite3_int64 size = 0;
    // With flags 0 SQLite returns a fresh buffer that the caller owns, hence the sqlite3_free once
    // the bytes are in the cache. The snapshot is taken before the caller can write anything, and
    // the first caller simply keeps the connection that was migrated.
    unsigned char* bytes = sqlite3_serialize(c.raw(), "main", &size, 0);
    made[version].assign(bytes, bytes + size);
    sqlite3_free(bytes);
    return c;
  }
  auto size = static_cast<sqlite3_int64>(it->second.size());
  // The buffer has to come from SQLite's own allocator: FREEONCLOSE makes SQLite free it and
  // RESIZEABLE lets SQLite reallocate it as the database grows. Each caller gets a separate copy,
  // so its writes never reach the cached bytes.
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size)));
  std::memcpy(copy, it->second.data(), it->second.size());
  int rc = sqlite3_deserialize(c.raw(), "main", copy, size, size,
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  // No free is needed before throwing, because with FREEONCLOSE SQLite releases the buffer even
  // when sqlite3_deserialize fails.
  if (rc != SQLITE_OK) c.throw_error(rc);
  return c;
}

// The project row goes in last because its table comes from the migrations, so `version` must be
// one where these four columns exist. The row's id is always 'p1', and its 2020 times differ from
// ProjectBuilder::kBuiltAt.
void make_project_file(const std::string& path, int version) {
  auto conn = db::open_conn(path);
  db::init_new_project_file(conn, path);
  db::migrations::migrate_to(conn, version);
  conn.execute(
      "INSERT INTO project (id, name, created_at, updated_at) VALUES ('p1', 'Old house', "
      "'2020-01-01T00:00:00+00:00', '2020-01-01T00:00:00+00:00')");
}

std::vector<std::vector<std::string>> rows(db::Connection& c, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  auto st = c.prepare_uncached(sql);
  while (st.step()) {
    std::vector<std::string> row;
    for (int i = 0; i < st.column_count(); ++i) {
      // NULL is tested first because sqlite3_column_text gives a null pointer for it, which
      // std::string cannot take. In the result a NULL and the stored text "NULL" look the same.
      if (st.is_null(i)) {
        row.push_back("NULL");
      } else {
        // The text call must come before sqlite3_column_bytes: it converts the value to UTF-8, and
        // the byte count then refers to that form. Using the count instead of a terminator keeps
        // zero bytes inside a value.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), i));
        row.push_back(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st.raw(), i))));
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> column(db::Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  for (auto& r : rows(c, sql)) out.push_back(r.at(0));
  return out;
}

// path_ is built from dir_, so dir_ has to stay declared before it in the class. The template is
// written before the connection opens, so that the connection finds a complete database.
SeededProject::SeededProject() : path_(dir_.file("seeded.mosk")) {
  write_bytes(path_, seeded_project_bytes());
  conn_.emplace(db::open_conn(path_));
}

// The open connection itself moves into `state`, so conn() must not be used afterwards. The file
// still lies in the folder held by dir_, so keep this object alive as long as the state uses the
// project.
void SeededProject::install(state::AppState& state) {
  state::install_project(state, path_, std::move(*conn_));
  conn_.reset();
}

// One counter serves all kinds and all builders in the process: a first room and then a scheme get
// "space-1" and "scheme-2". The numbers depend on what ran earlier, so tests should use the
// returned id and not spell it out.
std::string ProjectBuilder::next_id(std::string_view kind) {
  static std::atomic<int> next{1};
  return std::string(kind) + "-" + std::to_string(next++);
}

// Depth and path are derived from the parent's row, which must exist. Under a root "space-1"
// (depth 0, path "/space-1"), a new "space-2" gets depth 1 and path "/space-1/space-2". The reads
// and the insert share one with_conn call, so they see the same connection throughout.
std::string ProjectBuilder::room(const std::string& name, const std::optional<std::string>& parent_id) {
  std::string id = next_id("space");
  state::with_conn(state_, [&](db::Connection& c) {
    int64_t depth = 0;
    std::string path = "/" + id;
    if (parent_id) {
      depth = c.query_int("SELECT depth + 1 FROM spaces WHERE id = ?1", *parent_id);
      path = c.query_text("SELECT path FROM spaces WHERE id = ?1", *parent_id) + path;
    }
    // The position is one more than the largest in the whole table, not just among siblings; the
    // first space gets 1.
    c.execute(
        "INSERT INTO spaces (id, name, kind, parent_id, depth, path, position, created_at, updated_at) "
        "VALUES (?1, ?2, 'room', ?3, ?4, ?5, (SELECT COALESCE(MAX(position), 0) + 1 FROM spaces), ?6, ?6)",
        id, name, parent_id, depth, path, kBuiltAt);
  });
  return id;
}

// `room` is a name, not an id. It is stored as given, and space_id is looked up from a live space
// of that name, so call room() first if the link matters. With no match, or with no room given,
// space_id is NULL; when names repeat, LIMIT 1 takes one of them.
std::string ProjectBuilder::scheme(const std::string& name, const std::optional<std::string>& room) {
  std::string id = next_id("scheme");
  sql("INSERT INTO schemes (id, name, room, space_id, position, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, (SELECT id FROM spaces WHERE name = ?3 AND deleted_at IS NULL LIMIT 1), "
      "(SELECT COALESCE(MAX(position), 0) + 1 FROM schemes), ?4, ?4)",
      id, name, room, kBuiltAt);
  return id;
}

// The room name is resolved to a space in the same way as in scheme().
std::string ProjectBuilder::product(const std::string& name, const std::optional<std::string>& room,
                                    const std::optional<std::string>& scheme_id) {
  std::string id = next_id("product");
  sql("INSERT INTO products (id, name, room, space_id, position, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, (SELECT id FROM spaces WHERE name = ?3 AND deleted_at IS NULL LIMIT 1), "
      "(SELECT COALESCE(MAX(position), 0) + 1 FROM products), ?4, ?4)",
      id, name, room, kBuiltAt);
  // The link goes to the end of this scheme's own list: after products at positions 1 and 2 it
  // gets 3. Products in other schemes do not count.
  if (scheme_id)
    sql("INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
        "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1 FROM scheme_products WHERE scheme_id = ?1), ?3, ?3)",
        *scheme_id, id, kBuiltAt);
  return id;
}

std::string ProjectBuilder::alternative(const std::string& product_id, const std::string& name,
                                        std::optional<double> unit_price) {
  std::string id = next_id("alt");
  // Positions run per product, so the first alternative of each product gets 1.
  sql("INSERT INTO alternatives (id, product_id, name, unit_price, position, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, (SELECT COALESCE(MAX(position), 0) + 1 FROM alternatives WHERE product_id = ?2), "
      "?5, ?5)",
      id, product_id, name, unit_price, kBuiltAt);
  return id;
}

std::string ProjectBuilder::image(const std::string& bytes, const std::string& mime, int width, int height) {
  std::string hash = sha256_hex(bytes);
  // Bytes already stored are skipped, so the first row's mime, width and height stay even if this
  // call passes others. The returned hash is right in both cases.
  sql("INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      hash, mime, std::vector<uint8_t>(bytes.begin(), bytes.end()), width, height, kBuiltAt);
  return hash;
}

// permits

std::string ProjectBuilder::slot_attachment(const std::string& slot_id, bool deleted) {
  // The ordinal is taken over deleted revisions too, so their numbers are not reused. A deleted
  // row gets is_current 0 and a live one 1, but earlier revisions and the slot row itself are left
  // untouched.
  std::string id = next_id("attachment");
  sql("INSERT INTO byggesak_slot_attachments (id, slot_id, kind, file_name, ordinal, is_current, created_at, "
      "updated_at, deleted_at) VALUES (?1, ?2, 'blob', 'plan.pdf', "
      "(SELECT COALESCE(MAX(ordinal), 0) + 1 FROM byggesak_slot_attachments WHERE slot_id = ?2), ?3, ?4, ?4, ?5)",
      id, slot_id, deleted ? 0 : 1, kBuiltAt, deleted ? std::optional<std::string>(kBuiltAt) : std::nullopt);
  return id;
}

std::string ProjectBuilder::overlay_element(const std::string& attachment_id) {
  std::string id = next_id("element");
  sql("INSERT INTO byggesak_overlay_elements (id, attachment_id, type, x, y, width, height, created_at, updated_at) "
      "VALUES (?1, ?2, 'note', 0, 0, 10, 10, ?3, ?3)",
      id, attachment_id, kBuiltAt);
  return id;
}

void ProjectBuilder::form_values(const std::string& attachment_id) {
  sql("INSERT INTO byggesak_form_values (attachment_id, values_json, updated_at) VALUES (?1, '{\"a\":1}', ?2)",
      attachment_id, kBuiltAt);
}

std::string ProjectBuilder::slot_document(const std::string& slot_id) {
  std::string id = next_id("document");
  sql("INSERT INTO documents (id, slot_id, title, created_at, updated_at) VALUES (?1, ?2, 'Letter', ?3, ?3)", id,
      slot_id, kBuiltAt);
  return id;
}

std::string ProjectBuilder::correspondence(const std::string& case_id, const std::optional<std::string>& slot_id) {
  std::string id = next_id("letter");
  sql("INSERT INTO byggesak_correspondence (id, case_id, slot_id, direction, correspondence_date, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, 'in', '2024-05-01', ?4, ?4)",
      id, case_id, slot_id, kBuiltAt);
  return id;
}

// Boards.

std::string ProjectBuilder::board(const std::string& name) {
  std::string id = next_id("board");
  sql("INSERT INTO boards (id, name, position, created_at, updated_at) "
      "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1 FROM boards), ?3, ?3)",
      id, name, kBuiltAt);
  return id;
}

std::string ProjectBuilder::board_item(const std::string& board_id, const BoardItemRow& row) {
  std::string id = next_id("item");
  // Columns not named here take the table's defaults. Only created_at follows the row's setting;
  // updated_at stays kBuiltAt even when created() gave another time.
  sql("INSERT INTO board_items (id, board_id, type, x, y, z_index, parent_id, layer_id, deleted_at, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      id, board_id, row.type, row.x, row.y, row.z_index, row.parent_id, row.layer_id, row.deleted_at, row.created_at,
      kBuiltAt);
  return id;
}

std::string ProjectBuilder::board_item(const std::string& board_id) { return board_item(board_id, BoardItemRow{}); }

std::string ProjectBuilder::board_layer(const std::string& board_id, const std::string& name, double position,
                                        bool is_default) {
  std::string id = next_id("layer");
  sql("INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      id, board_id, name, position, is_default, kBuiltAt);
  return id;
}

// Schedule.

std::string ProjectBuilder::schedule_item(const ScheduleItemSpec& spec) {
  // Board items use the "item" prefix too; the shared counter is what keeps the two sets of ids
  // apart.
  std::string id = next_id("item");
  sql("INSERT INTO schedule_items (id, parent_id, kind, name, position, planned_start, duration_days, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, (SELECT COALESCE(MAX(position), 0) + 1 FROM schedule_items), ?5, ?6, ?7, ?7)",
      id, spec.parent_id, spec.kind, spec.name, spec.planned_start, spec.duration_days, kBuiltAt);
  return id;
}

std::string ProjectBuilder::schedule_link(const std::string& pred_id, const std::string& succ_id,
                                          const std::string& type, int64_t lag_days) {
  std::string id = next_id("link");
  sql("INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      id, pred_id, succ_id, type, lag_days, kBuiltAt);
  return id;
}

std::string ProjectBuilder::linked_task(const std::string& item_id, bool done,
                                        const std::optional<std::string>& list_id) {
  // The argument of value_or is evaluated either way, so a call with a given list also uses up a
  // number from the counter.
  std::string list = list_id.value_or(next_id("list"));
  // A new list must be in place before the task that refers to it. A list passed in is taken to
  // exist already.
  if (!list_id)
    sql("INSERT INTO task_lists (id, name, created_at, updated_at) VALUES (?1, 'Tasks', ?2, ?2)", list, kBuiltAt);
  std::string id = next_id("task");
  sql("INSERT INTO tasks (id, list_id, title, done, schedule_item_id, created_at, updated_at) "
      "VALUES (?1, ?2, 'Task', ?3, ?4, ?5, ?5)",
      id, list, done, item_id, kBuiltAt);
  return id;
}

std::string ProjectBuilder::permit_case(const std::optional<std::string>& permit_granted_date) {
  std::string id = next_id("case");
  sql("INSERT INTO byggesak_cases (id, name, permit_granted_date, created_at, updated_at) VALUES (?1, 'Case', ?2, ?3, ?3)",
      id, permit_granted_date, kBuiltAt);
  return id;
}

// --- images and cut-outs

std::string ProjectBuilder::cutout(const std::string& parent, const std::string& bytes, const std::string& method,
                                   const std::string& created_at) {
  // Cut-outs live in the images table beside the originals, told apart by kind and parent_hash.
  // Unlike image(), this insert does not skip a hash that is already stored, so give each cut-out
  // bytes of its own.
  std::string hash = sha256_hex(bytes);
  sql("INSERT INTO images (hash, mime, bytes, width, height, created_at, kind, parent_hash, cutout_method) "
      "VALUES (?1, 'image/png', ?2, 1, 1, ?3, 'cutout', ?4, ?5)",
      hash, std::vector<uint8_t>(bytes.begin(), bytes.end()), created_at, parent, method);
  return hash;
}

// --- rooms, spaces and schemes ---

void ProjectBuilder::link(const std::string& scheme_id, const std::string& product_id) {
  // This is the same append that product() does for its first scheme. It has no OR IGNORE, so a
  // pair already linked is not passed over.
  sql("INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
      "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1 FROM scheme_products WHERE scheme_id = ?1), ?3, ?3)",
      scheme_id, product_id, kBuiltAt);
}

std::string ProjectBuilder::presentation(const std::string& name) {
  std::string id = next_id("presentation");
  sql("INSERT INTO presentations (id, name, position, created_at, updated_at) "
      "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1 FROM presentations), ?3, ?3)",
      id, name, kBuiltAt);
  return id;
}

std::string ProjectBuilder::presentation_room(const std::string& presentation_id, const std::string& room,
                                              const std::string& scheme_id) {
  // The room is stored as plain text with no lookup of a space, so any name is accepted, even one
  // without a spaces row.
  std::string id = next_id("presentation-room");
  sql("INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      id, presentation_id, room, scheme_id, kBuiltAt);
  return id;
}

// The values are copied into strings while the connection is held, so the result can be used
// freely afterwards.
std::vector<std::vector<std::string>> ProjectBuilder::select(const std::string& query) {
  return state::with_conn(state_, [&](db::Connection& c) { return rows(c, query); });
}

}  // namespace mosk::testing
