#pragma once
// The rows of closing and opening the project file, shared by the project
// and file benchmarks: the real program over its session beside the floors
// of bench/floors.h, on their own copies of one generated project.
#include <functional>
#include <optional>
#include <string>

#include "floors.h"
#include "generated_project.h"
#include "mosk_session.h"

namespace bench_floors {

inline void file_rows(bench_session::MoskProgram& program, const std::string& ours_path,
                      std::optional<Connection>& floor, const std::string& floor_path, const std::string& recent_path,
                      int64_t today, const std::function<void(const std::string&, const bench_session::Pair&)>& add) {
  using bench_session::Sample;
  namespace gen = bench_generated;
  // Closing after one edit: the edit is untimed, and so is the open that
  // follows.
  int edit = 0, floor_edit = 0;
  add("file_close (after one edit)",
      bench_session::pairs(
          [&] {
            program.call("products_update_field", {{"id", gen::product_id(9)},
                                                   {"field", "requirement_note"},
                                                   {"value", "C" + std::to_string(edit++)}});
            const Sample s = program.call("file_close", mosk::Json::object());
            program.call("file_open", {{"path", ours_path}});
            program.settle();
            return s;
          },
          [&] {
            {
              Connection& c = *floor;
              Transaction tx(c);
              c.execute("UPDATE products SET requirement_note = ?2, updated_at = ?3 WHERE id = ?1", gen::product_id(9),
                        "C" + std::to_string(floor_edit++), gen::kStamp);
              c.execute("INSERT INTO events (ts, user_id, table_name, row_id, op, field, new_value, source) "
                        "VALUES (?1, 'solo', 'products', ?2, 'update', 'requirement_note', ?3, 'manual')",
                        gen::kStamp, gen::product_id(9), "C");
              c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", gen::kStamp);
              tx.commit();
            }
            const Sample s = bench_session::timed([&] { close_floor(floor, floor_path, recent_path, today); });
            floor.emplace(mosk::db::open_conn(floor_path));
            return s;
          }));
  // Opening a file changed since it was last open (another connection wrote
  // to it), so nothing read before may stand.
  int behind = 0, floor_behind = 0;
  add("file_open (changed behind its back)",
      bench_session::pairs(
          [&] {
            program.call("file_close", mosk::Json::object());
            edit_behind(ours_path, behind++);
            const Sample s = program.call("file_open", {{"path", ours_path}});
            program.settle();
            return s;
          },
          [&] {
            floor.reset();
            edit_behind(floor_path, floor_behind++);
            return bench_session::timed([&] { open_floor(floor, floor_path, recent_path, today); });
          }));
}

}  // namespace bench_floors
