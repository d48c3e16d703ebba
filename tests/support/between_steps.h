#pragma once
// A test's function run once from inside a statement that a command runs on
// one store: the moment between two steps of a command that lets go of the
// lock part-way (to close or replace the open project there, say). The hook
// is a temporary trigger or view calling a function of the test's; nothing
// of it reaches the file.
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/sqlite.h"

namespace mosk::testing {

class BetweenSteps {
 public:
  BetweenSteps() = default;
  BetweenSteps(const BetweenSteps&) = delete;
  BetweenSteps& operator=(const BetweenSteps&) = delete;

  // `f` runs inside the next insert into `table` on `conn`; with `refusal`
  // that insert then fails with the text. Call with the store's lock held;
  // `conn` and this object must outlive the command.
  void on_insert(db::Connection& conn, std::string_view table, std::function<void()> f,
                 std::optional<std::string> refusal = std::nullopt) {
    arm(conn, std::move(f), std::move(refusal));
    conn.exec("CREATE TEMP TRIGGER between_steps AFTER INSERT ON main." + std::string(table) +
              " BEGIN SELECT between_steps(); END");
  }
  // `f` runs inside the next statement that reads `table` by its plain name
  // (a temporary view of that name stands in front of it; the rows are the
  // table's). Same conditions as on_insert.
  void on_read(db::Connection& conn, std::string_view table, std::function<void()> f) {
    arm(conn, std::move(f), std::nullopt);
    const std::string t(table);
    conn.exec("DROP VIEW IF EXISTS temp." + t);
    conn.exec("CREATE TEMP VIEW " + t + " AS SELECT * FROM main." + t + " WHERE between_steps() IS NULL");
  }

 private:
  void arm(db::Connection& conn, std::function<void()> f, std::optional<std::string> refusal) {
    f_ = std::move(f);
    refusal_ = std::move(refusal);
    sqlite3_create_function(conn.raw(), "between_steps", 0, SQLITE_UTF8, this, &BetweenSteps::run, nullptr, nullptr);
    conn.exec("DROP TRIGGER IF EXISTS temp.between_steps");
  }
  static void run(sqlite3_context* c, int, sqlite3_value**) {
    auto* self = static_cast<BetweenSteps*>(sqlite3_user_data(c));
    if (auto f = std::exchange(self->f_, nullptr)) f();
    if (auto refusal = std::exchange(self->refusal_, std::nullopt))
      sqlite3_result_error(c, refusal->c_str(), -1);
    else
      sqlite3_result_null(c);
  }

  std::function<void()> f_;
  std::optional<std::string> refusal_;
};

}  // namespace mosk::testing
