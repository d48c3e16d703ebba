#pragma once
// Project files and databases for tests, all made by the real migrations:
// databases at any schema version (each version migrated once per test
// process, then copied), the seeded template of a new file (written once per
// build), and a builder that sets the scene in an open project with plain
// SQL. The builder only places rows; the areas' commands are what tests
// exercise. Each area adds the builders its tests need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "state/states.h"
#include "support/temp_dir.h"

namespace mosk::testing {

// The file's bytes; empty when it is missing.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

// An in-memory project database at `version`, foreign keys on.
db::Connection project_at(int version);
// A tagged project file on disk at `version`, with a live project row.
void make_project_file(const std::string& path, int version);

// A row count (or any one integer) of a query.
inline int64_t count(db::Connection& c, const std::string& sql) { return c.query_int(sql); }
// Every row of a query, each column as text ("NULL" for NULL).
std::vector<std::vector<std::string>> rows(db::Connection& c, const std::string& sql);
// The first column of every row.
std::vector<std::string> column(db::Connection& c, const std::string& sql);

// A copy of the seeded template in a scratch folder, with a connection.
class SeededProject {
 public:
  SeededProject();
  db::Connection& conn() { return *conn_; }
  const std::string& path() const { return path_; }
  // Closes the connection and gives the file to `state`'s slot.
  void install(state::AppState& state);

 private:
  TempDir dir_;
  std::string path_;
  std::optional<db::Connection> conn_;
};

// Rows of the open project, written with SQL under the project lock. Every
// row carries kBuiltAt as its created_at and updated_at.
class ProjectBuilder {
 public:
  static constexpr std::string_view kBuiltAt = "2024-06-01T08:00:00+00:00";
  explicit ProjectBuilder(state::AppState& state) : state_(state) {}

  // A root room space (or one under `parent_id`); returns its id.
  std::string room(const std::string& name, const std::optional<std::string>& parent_id = std::nullopt);
  // A scheme of `room` (none: a scheme of no room); returns its id.
  std::string scheme(const std::string& name, const std::optional<std::string>& room = std::nullopt);
  // A live product in `room`, linked to `scheme_id` when one is given.
  std::string product(const std::string& name, const std::optional<std::string>& room = std::nullopt,
                      const std::optional<std::string>& scheme_id = std::nullopt);
  // An alternative of the product; returns its id.
  std::string alternative(const std::string& product_id, const std::string& name,
                          std::optional<double> unit_price = std::nullopt);
  // An original image with these bytes; returns its hash (SHA-256 hex).
  std::string image(const std::string& bytes, const std::string& mime = "image/png", int width = 1, int height = 1);
  // Runs any SQL with arguments on the open project.
  template <class... A>
  void sql(std::string_view statement, const A&... args);

  // permits: rows hanging on a slot that the permit commands do not make.
  // An attachment revision of the slot (deleted when `deleted`); returns its id.
  std::string slot_attachment(const std::string& slot_id, bool deleted = false);
  // A live note drawn on the attachment; returns its id.
  std::string overlay_element(const std::string& attachment_id);
  // Saved form values of the attachment.
  void form_values(const std::string& attachment_id);
  // A live document written on the slot; returns its id.
  std::string slot_document(const std::string& slot_id);
  // A live letter of the case, linked to `slot_id` when one is given.
  std::string correspondence(const std::string& case_id, const std::optional<std::string>& slot_id = std::nullopt);
  // Boards.
  // A live board; returns its id.
  std::string board(const std::string& name = "Board");
  // An item row, set up by chained calls: BoardItemRow().kind("frame").at(10, 20).
  struct BoardItemRow {
    std::string type = "text";
    double x = 0, y = 0;
    int64_t z_index = 0;
    std::optional<std::string> parent_id;
    std::optional<std::string> layer_id;  // none: no layer, as before layers existed
    std::optional<std::string> deleted_at;
    std::string created_at = std::string(kBuiltAt);
    BoardItemRow& kind(std::string v) { return type = std::move(v), *this; }
    BoardItemRow& at(double vx, double vy) { return x = vx, y = vy, *this; }
    BoardItemRow& z(int64_t v) { return z_index = v, *this; }
    BoardItemRow& in(std::string parent) { return parent_id = std::move(parent), *this; }
    BoardItemRow& on(std::string layer) { return layer_id = std::move(layer), *this; }
    BoardItemRow& deleted(std::string time) { return deleted_at = std::move(time), *this; }
    BoardItemRow& created(std::string time) { return created_at = std::move(time), *this; }
  };
  // An item of the board (width 200, height 150, data "{}"); returns its id.
  std::string board_item(const std::string& board_id, const BoardItemRow& row);
  std::string board_item(const std::string& board_id);
  // A live layer of the board; returns its id.
  std::string board_layer(const std::string& board_id, const std::string& name, double position,
                          bool is_default = false);

  // Schedule.
  struct ScheduleItemSpec {
    std::string name;
    std::optional<int64_t> duration_days = 5;
    std::optional<std::string> parent_id = std::nullopt;
    std::string kind = "activity";
    std::optional<std::string> planned_start = std::nullopt;
  };
  // A live schedule item after every other (position = largest + 1); returns its id.
  std::string schedule_item(const ScheduleItemSpec& spec);
  // A live link; returns its id.
  std::string schedule_link(const std::string& pred_id, const std::string& succ_id, const std::string& type = "FS",
                            int64_t lag_days = 0);
  // A live task linked to the item, in `list_id` or else in a new list of its own; returns its id.
  std::string linked_task(const std::string& item_id, bool done, const std::optional<std::string>& list_id = {});
  // A live permit case; returns its id.
  std::string permit_case(const std::optional<std::string>& permit_granted_date = std::nullopt);

  // --- images and cut-outs
  // A cut-out row of `parent` with these bytes, made by `method` at
  // `created_at`; returns its hash.
  std::string cutout(const std::string& parent, const std::string& bytes, const std::string& method = "u2net-v1",
                     const std::string& created_at = std::string(kBuiltAt));
  // --- rooms, spaces and schemes ---
  // Links a product to one more scheme.
  void link(const std::string& scheme_id, const std::string& product_id);
  // A presentation (not active unless made so); returns its id.
  std::string presentation(const std::string& name);
  // Maps `room` of the presentation to the scheme; returns the mapping's id.
  std::string presentation_room(const std::string& presentation_id, const std::string& room,
                                const std::string& scheme_id);
  // Every row of a query on the open project, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> select(const std::string& query);

 private:
  std::string next_id(std::string_view kind);
  state::AppState& state_;
};

}  // namespace mosk::testing

#include "state/project_access.h"

template <class... A>
void mosk::testing::ProjectBuilder::sql(std::string_view statement, const A&... args) {
  state::with_conn(state_, [&](db::Connection& c) { c.execute(statement, args...); });
}
