// The project file commands through the real program over its JSON-lines
// session (bench/mosk_session.h), each beside a hand-written floor:
//   file_new     vs the current schema and the seed rows written into a new
//                file in one transaction, and the recent entry
//   file_close   after one edit, and file_open of a file changed behind its
//                back, on the generated project at 10k and 50k products
//                (bench/generated_project.h; floors in bench/floors.h)
//   the check on open for a copy cut short, beside the plain open it adds to:
//                on a whole file (the header alone), on a file longer than
//                its header (its tree checked) and on one shorter, with the
//                log beside it that makes it whole (the log read)
// Prints one table as bench/project_bench does.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "file_rows.h"
#include "floors.h"
#include "generated_project.h"
#include "mosk_session.h"
#include "support/seeded_project.h"

namespace {

using namespace bench_floors;
using bench_session::MoskProgram;
using bench_session::Sample;
using mosk::Json;
namespace fs = std::filesystem;
namespace gen = bench_generated;

// The schema and the seed rows of a new file, as a program of its own
// carries them: read once from the seeded template.
struct NewFileFloor {
  std::vector<std::string> schema;
  struct Insert {
    std::string sql;
    std::vector<mosk::db::Value> values;
  };
  std::vector<Insert> rows;

  explicit NewFileFloor(const fs::path& dir) {
    const std::string path = (dir / "template.mosk").string();
    mosk::write_file_bytes(path, mosk::testing::seeded_project_bytes());
    Connection t = Connection::open(path);
    auto st = t.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    while (st.step()) schema.push_back(st.get_text(0));
    auto tables = t.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (tables.step()) {
      const std::string table = tables.get_text(0);
      auto r = t.prepare_uncached("SELECT * FROM \"" + table + "\"");
      while (r.step()) {
        Insert ins{"INSERT INTO \"" + table + "\" VALUES (", {}};
        for (int i = 0; i < r.column_count(); ++i) {
          ins.sql += i ? ", ?" : "?";
          switch (r.column_type(i)) {
            case SQLITE_INTEGER: ins.values.emplace_back(r.get_int(i)); break;
            case SQLITE_FLOAT: ins.values.emplace_back(r.get_double(i)); break;
            case SQLITE_TEXT: ins.values.emplace_back(r.get_text(i)); break;
            default: ins.values.emplace_back(mosk::db::Null{}); break;
          }
        }
        ins.sql += ")";
        rows.push_back(std::move(ins));
      }
    }
  }

  void write(const std::string& path, const std::string& recent_path) const {
    fs::remove(path);
    std::optional<Connection> c;
    c.emplace(mosk::db::open_conn(path));
    c->exec("PRAGMA application_id = " + std::to_string(mosk::db::kProjectFileTag));
    c->exec("PRAGMA user_version = 84");
    mosk::db::apply_journal_mode(*c, path);
    {
      Transaction tx(*c);
      for (const auto& sql : schema) c->exec(sql);
      for (const auto& r : rows) {
        auto st = c->prepare(r.sql);
        for (size_t i = 0; i < r.values.size(); ++i) st.bind(int(i + 1), r.values[i]);
        st.run();
      }
      tx.commit();
    }
    save_entry(recent_path, path, gather_facts(*c, gen::utc_day_number()));
  }
};

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  bench_session::Table table;
  const fs::path dir = fs::temp_directory_path() / ("mosk-file-bench-" + std::to_string(::getpid()));
  for (const gen::Scale s : {gen::Scale{1}, gen::Scale{5}}) {
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "floor");
    const std::string ours_path = (dir / "ours.mosk").string(), floor_path = (dir / "floor" / "project.mosk").string();
    const std::string recent_path = (dir / "floor" / "recent.json").string();
    const std::string cached = gen::cached_project(s);
    gen::copy_project(cached, ours_path);
    gen::copy_project(cached, floor_path);
    write_recent_list(recent_path, floor_path);
    const int64_t today = gen::utc_day_number();
    std::optional<MoskProgram> program;
    program.emplace(dir / "config");
    if (s.factor == 1) {
      // A new file: nothing of the scale in it; shown in the first column.
      const NewFileFloor floor(dir / "floor");
      const std::string ours_new = (dir / "new.mosk").string(), floor_new = (dir / "floor" / "new.mosk").string();
      table.add(s.label(), "file_new",
                bench_session::pairs(
                    [&] {
                      const Sample t = program->call("file_new", {{"path", ours_new}, {"name", "Bench"}});
                      program->call("file_close", Json::object());
                      return t;
                    },
                    [&] { return bench_session::timed([&] { floor.write(floor_new, recent_path); }); }));
    }
    program->call("file_open", {{"path", ours_path}});
    program->settle();
    std::optional<Connection> floor;
    floor.emplace(mosk::db::open_conn(floor_path));
    file_rows(*program, ours_path, floor, floor_path, recent_path, today,
              [&](const std::string& name, const bench_session::Pair& p) { table.add(s.label(), name, p); });
    program.reset();
    floor.reset();
    // What the check for a copy cut short adds to an open: 100 connections
    // on the file with it, beside 100 without.
    const auto opens = [&](bool checked) {
      return bench_session::timed([&] {
        for (int i = 0; i < 100; ++i) {
          Connection c = Connection::open(floor_path);
          if (checked) mosk::db::refuse_incomplete_file(c, floor_path);
        }
      });
    };
    table.add(s.label(), "100 opens, with the cut-short check",
              bench_session::pairs([&] { return opens(true); }, [&] { return opens(false); }));
    // The two files whose check reads more than the header, each opened as
    // open_conn opens it and read as far as its first pragma, with the check
    // beside without it: a file grown for a checkpoint that has not written
    // yet (longer than its header: its tree is checked), and a file whose
    // checkpoint a kill stopped after its first page, with the log of a
    // burst of about 1,000 pages beside it (shorter than its header: the log
    // is read).
    const std::string longer = (dir / "longer.mosk").string(), killed = (dir / "killed.mosk").string();
    {
      fs::copy_file(floor_path, longer, fs::copy_options::overwrite_existing);
      fs::resize_file(longer, fs::file_size(longer) + 16 * 4096);
      fs::copy_file(floor_path, killed, fs::copy_options::overwrite_existing);
      Connection writer = Connection::open(floor_path);
      writer.exec("PRAGMA wal_autocheckpoint = 0");
      writer.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900) "
          "INSERT INTO products (id, name, spec_json, created_at, updated_at) "
          "SELECT 'burst-' || i, 'Burst', json_object('note', hex(zeroblob(2000))), '2024-01-01T00:00:00+00:00', "
          "'2024-01-01T00:00:00+00:00' FROM n");
      fs::copy_file(floor_path + "-wal", killed + "-wal", fs::copy_options::overwrite_existing);
      writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      // The checkpoint's first page, written before the kill.
      std::string first(4096, '\0');
      std::ifstream(floor_path, std::ios::binary).read(first.data(), std::streamsize(first.size()));
      std::fstream(killed, std::ios::binary | std::ios::in | std::ios::out).write(first.data(),
                                                                                 std::streamsize(first.size()));
    }
    const auto open_once = [](const std::string& path, bool checked) {
      return bench_session::timed([&] {
        Connection c = Connection::open(path);
        c.exec("PRAGMA locking_mode = EXCLUSIVE");
        if (checked) mosk::db::refuse_incomplete_file(c, path);
        (void)c.query_int("PRAGMA application_id");
        // Closed without writing the log back, so each round finds it.
        sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      });
    };
    table.add(s.label(), "open, file longer than its header",
              bench_session::pairs([&] { return open_once(longer, true); }, [&] { return open_once(longer, false); }));
    table.add(s.label(), "open, file cut short, its log beside",
              bench_session::pairs([&] { return open_once(killed, true); }, [&] { return open_once(killed, false); }));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  table.print();
  return 0;
}
