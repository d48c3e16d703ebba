#pragma once
// The harness with both task stores open: a seeded project and an overhead
// store in the scratch configuration folder. Parameterised tests run once per
// scope; `in()` adds the scope to a call's arguments and the store helpers
// read the chosen store.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tasks/overhead/store.h"
#include "support/harness.h"

namespace mosk::testing {

class TaskStoresTest : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    open_overhead();
  }
  void open_overhead() {
    ::testing::internal::CaptureStderr();
    overhead_tasks::open_store(states().overhead_tasks, config_dir());
    ::testing::internal::GetCapturedStderr();
  }

  // body(Connection&) on the store of `scope`, under its lock.
  template <class F>
  auto on(const std::string& scope, F&& body) {
    if (scope == "overhead") {
      auto& s = states().overhead_tasks;
      std::lock_guard lock(s.mutex);
      return body(*s.value);
    }
    auto& s = states().app;
    std::lock_guard lock(s.mutex);
    return body(s.value->db);
  }
  std::vector<LogRow> store_log(const std::string& scope, int64_t after = 0) {
    return on(scope, [&](db::Connection& c) { return read_log_rows(c, after); });
  }
  int64_t store_last_log(const std::string& scope) {
    return on(scope, [](db::Connection& c) { return c.query_int("SELECT COALESCE(MAX(id), 0) FROM events"); });
  }
  std::optional<std::string> store_meta(const std::string& scope) {
    return on(scope, [](db::Connection& c) {
      return c.query_opt_text("SELECT value FROM meta WHERE key = 'updated_at'");
    });
  }
  int64_t store_count(const std::string& scope, const std::string& sql) {
    return on(scope, [&](db::Connection& c) { return c.query_int(sql); });
  }
  template <class... A>
  void store_sql(const std::string& scope, const std::string& sql, const A&... args) {
    on(scope, [&](db::Connection& c) { c.execute(sql, args...); });
  }
};

class ScopedTaskTest : public TaskStoresTest, public ::testing::WithParamInterface<std::string> {
 protected:
  const std::string& scope() const { return GetParam(); }
  Json in(Json args = Json::object()) const {
    args["scope"] = scope();
    return args;
  }
  Json ok_in(const std::string& name, Json args = Json::object()) { return ok(name, in(std::move(args))); }
  Json err_in(const std::string& name, Json args = Json::object()) { return err(name, in(std::move(args))); }
  std::vector<LogRow> log(int64_t after = 0) { return store_log(scope(), after); }
  int64_t last_log() { return store_last_log(scope()); }
  std::optional<std::string> meta_stamp() { return store_meta(scope()); }
  int64_t count_of(const std::string& sql) { return store_count(scope(), sql); }
  template <class... A>
  void sql(const std::string& statement, const A&... args) {
    store_sql(scope(), statement, args...);
  }
  // New rows in this scope through the commands; a task's group and parent
  // are none unless given.
  std::string new_list(const std::string& name = "L") { return ok_in("task_lists_create", {{"name", name}})["id"]; }
  Json new_group(const std::string& list_id, const std::string& name) {
    return ok_in("task_groups_create", {{"listId", list_id}, {"name", name}});
  }
  Json new_field(const std::string& list_id, const std::string& label, const std::string& type = "text",
                 Json options = nullptr) {
    return ok_in("task_fields_create",
                 {{"listId", list_id}, {"label", label}, {"fieldType", type}, {"options", options}});
  }
  Json new_task(const std::string& list_id, const std::string& title, const Json& group_id = nullptr,
                const Json& parent_task_id = nullptr) {
    return ok_in("tasks_create",
                 {{"listId", list_id}, {"title", title}, {"groupId", group_id}, {"parentTaskId", parent_task_id}});
  }
  std::string new_task_id(const std::string& list_id, const std::string& title, const Json& group_id = nullptr,
                          const Json& parent_task_id = nullptr) {
    return new_task(list_id, title, group_id, parent_task_id)["id"];
  }
  // The meta stamp a change in this scope leaves: the project file's
  // "updated_at" moves, the overhead store's meta has none.
  std::optional<std::string> stamped(const std::string& ts) const {
    return scope() == "overhead" ? std::nullopt : std::optional<std::string>(ts);
  }
};

inline std::string scope_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

#define INSTANTIATE_FOR_BOTH_SCOPES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Scopes, Suite, ::testing::Values("project", "overhead"), ::mosk::testing::scope_name)

}  // namespace mosk::testing
