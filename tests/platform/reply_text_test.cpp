// The long lists are written as JSON text straight from their rows and sent
// by the bridges as it is. Each must come out byte for byte as it did when
// the records were first built into a tree and the whole line was written
// from one tree ({"id", "ok"}), over the JSON-lines bridge and over HTTP; an
// in-process caller must read back the very value the tree held (members in
// order, whole numbers unsigned or signed as before, fractions as doubles).
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alternatives/store.h"
#include "assets/table.h"
#include "boards/store.h"
#include "byggesak/overlays/elements.h"
#include "db/project_conn.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/http_bridge.h"
#include "platform/reply.h"
#include "presentations/rooms.h"
#include "products/matrix.h"
#include "products/store.h"
#include "schedule/snapshot.h"
#include "support/harness.h"
#include "tasks/items/queries.h"
#include "tasks/items/tasks.h"
#include "util/time.h"

namespace mosk::testing {
namespace {

// The old writing: the records built into a tree, then written.
template <class T>
Json tree_of(const T& records) {
  return json::to_value(records);
}

// Same JSON kinds all the way down (== takes 1, 1u and 1.0 for equal).
bool same_kinds(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_kinds(a[i], b[i])) return false;
  } else if (a.is_object()) {
    auto x = a.begin(), y = b.begin();
    for (; x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same_kinds(*x, *y)) return false;
  }
  return true;
}

// Texts that need escapes, letters beyond ASCII and beyond the first plane.
constexpr const char* kOddText = "'\"' || ? || '\" æøå \\ ' || char(9) || char(1) || char(127) || ' ✓ 𝄞 /'";

class ReplyText : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    clock().set("2025-03-10T12:00:00Z");
    const std::string odd(kOddText);
    // 3,000 products with texts that need escapes, letters beyond ASCII,
    // fractions, very large and very small numbers and missing values, made
    // in one statement; each linked to one of 30 schemes with its second
    // alternative chosen.
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO products (id, ref_code, name, room, position, demand_qty, demand_unit, waste_factor_pct, "
        "ceiling_height_mm, created_at, updated_at) "
        "SELECT 'p-' || i, 'P' || i, 'Fliser \"' || i || '\" æøå \\ ' || char(9) || char(1) || ' ✓', "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE 'Bad ' || (i % 7) END, i * 0.5, "
        "CASE i % 8 WHEN 0 THEN NULL WHEN 1 THEN 1e21 WHEN 2 THEN 1.5e-7 WHEN 3 THEN -0.0 WHEN 4 THEN 123456789.125 "
        "ELSE i / 3.0 END, 'm2', CASE WHEN i % 5 = 0 THEN 7.5 ELSE 0 END, CASE WHEN i % 2 = 0 THEN 2400 END, "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n");
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
        "INSERT INTO schemes (id, name, room, position, created_at, updated_at) "
        "SELECT 's-' || i, 'Scheme ' || " + odd + ", CASE WHEN i % 4 = 0 THEN NULL ELSE 'Bad ' || (i % 7) END, i, "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n", "x");
    build().sql(
        "INSERT INTO alternatives (id, product_id, name, manufacturer, unit_price, currency, qty, notes, position, "
        "vote_count, units_to_buy_override, coverage_per_unit, coverage_unit, width_mm, vat_rate_pct_override, "
        "created_at, updated_at) "
        "SELECT p.id || '-a' || k.k, p.id, 'Alt ' || k.k || " + odd + ", "
        "CASE WHEN k.k = 1 THEN NULL ELSE 'Maker æøå' END, "
        "CASE (CAST(substr(p.id, 3) AS INTEGER) + k.k) % 7 WHEN 0 THEN NULL WHEN 1 THEN 0.1 WHEN 2 THEN 1e21 "
        "WHEN 3 THEN 2.5e-7 WHEN 4 THEN 99.99 WHEN 5 THEN 1.7976931348623157e308 ELSE 1234 END, 'NOK', "
        "CASE WHEN k.k = 2 THEN 3.0 ELSE 1.25 END, CASE WHEN k.k = 3 THEN '' END, k.k * 1.5, k.k - 2, "
        "CASE k.k WHEN 1 THEN 9007199254740993 WHEN 2 THEN -5 END, CASE WHEN k.k = 2 THEN 2.5 END, "
        "CASE WHEN k.k = 2 THEN 'm2' END, CASE WHEN k.k = 3 THEN 0.30000000000000004 END, "
        "CASE WHEN k.k = 1 THEN 0 END, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' "
        "FROM products p, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3) k", "y");
    build().sql(
        "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
        "SELECT 's-' || (CAST(substr(id, 3) AS INTEGER) % 30), id, "
        "CASE WHEN CAST(substr(id, 3) AS INTEGER) % 6 = 0 THEN NULL ELSE id || '-a2' END, position, created_at, "
        "updated_at FROM products");
    // Each room a space, every space mapped in the active presentation to a
    // scheme the room's products are linked to.
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 6) "
        "INSERT INTO spaces (id, name, kind, depth, path, position, created_at, updated_at) "
        "SELECT 'sp-' || i, 'Bad ' || i, 'room', 0, '/sp-' || i, i, '2025-01-01T00:00:00+00:00', "
        "'2025-01-01T00:00:00+00:00' FROM n");
    build().sql("UPDATE products SET space_id = 'sp-' || substr(room, 5) WHERE room IS NOT NULL");
    build().sql(
        "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
        "SELECT 'ps-' || s.id, (SELECT value FROM meta WHERE key = 'active_presentation_id'), s.id, "
        "(SELECT sp.scheme_id FROM products p JOIN scheme_products sp ON sp.product_id = p.id "
        "WHERE p.space_id = s.id ORDER BY p.rowid LIMIT 1), '2025-01-01T00:00:00+00:00', "
        "'2025-01-01T00:00:00+00:00' FROM spaces s WHERE s.id LIKE 'sp-%'");
    // A schedule of 500 items with links and odd names.
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
        "INSERT INTO schedule_items (id, kind, name, position, duration_days, created_at, updated_at) "
        "SELECT 'item-' || i, 'activity', 'Item ' || i || " + odd + ", i + 0.5, 1 + i % 9, "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n", "z");
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
        "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
        "SELECT 'dep-' || i, 'item-' || (i - 1), 'item-' || i, 'FS', i % 3 - 1, '2025-01-01T00:00:00+00:00', "
        "'2025-01-01T00:00:00+00:00' FROM n");
    // Tasks due, overdue and urgent.
    build().sql(
        "INSERT INTO task_lists (id, name, position, created_at, updated_at) "
        "VALUES ('list', 'List', 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
        "INSERT INTO tasks (id, list_id, title, done, position, due_date, priority, created_at, updated_at) "
        "SELECT 'task-' || i, 'list', 'Task ' || i || " + odd + ", i % 4 = 3, i, "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE date('2025-03-01', '+' || (i % 20) || ' days') END, "
        "CASE i % 10 WHEN 0 THEN 'high' WHEN 1 THEN NULL ELSE 'normal' END, "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n", "t");
    // A board of 600 items with stored data texts.
    build().sql(
        "INSERT INTO boards (id, name, created_at, updated_at) "
        "VALUES ('board', 'Board', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    build().sql(
        "INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) "
        "VALUES ('layer', 'board', 'Layer', 0, 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
        "INSERT INTO board_items (id, board_id, type, x, y, z_index, data, parent_id, layer_id, created_at, "
        "updated_at) "
        "SELECT 'bi-' || i, 'board', CASE WHEN i % 8 = 0 THEN 'frame' ELSE 'text' END, i * 0.1, -i * 2.75, i, "
        "'{\"content\":\"Fliser 60×60, \\\"matt\\\"\",\"size\":' || (i % 5) || '.5}', "
        "CASE WHEN i % 8 = 0 THEN NULL ELSE 'bi-' || (i - i % 8) END, 'layer', "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n");
    // 600 overlay elements on one drawing.
    build().sql(
        "INSERT INTO byggesak_cases (id, name, created_at, updated_at) "
        "VALUES ('case', 'Case', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    build().sql(
        "INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) "
        "VALUES ('slot', 'case', 'Plans', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    build().sql(
        "INSERT INTO byggesak_slot_attachments (id, slot_id, kind, ordinal, is_current, created_at, updated_at) "
        "VALUES ('drawing', 'slot', 'blob', 1, 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
        "INSERT INTO byggesak_overlay_elements (id, attachment_id, page_index, type, x, y, width, height, z_index, "
        "data, created_at, updated_at) "
        "SELECT 'el-' || i, 'drawing', i % 4, 'note', i / 7.0, 0.5, 1e-9 * i, 0.05, i, "
        "'{\"text\":\"Bærende vegg ' || i || '\",\"fontSize\":12}', "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n");
  }

  // The old reply value of a command, read from the stores.
  template <class F>
  Json old_value(F&& read) {
    return state::with_conn(states().app, [&](db::Connection& c) { return tree_of(read(c)); });
  }

  struct Case {
    const char* command;
    Json args;
    std::function<Json()> old;
  };
  std::vector<Case> cases() {
    const Date today = date_of(clock().now());
    const std::string presentation = *meta("active_presentation_id");
    return {
        {"products_list_all", Json::object(), [=, this] { return old_value(products::list_all); }},
        {"products_list", Json::object(), [=, this] { return old_value(products::list_visible); }},
        {"alternatives_list_all", Json::object(), [=, this] { return old_value(alternatives::list_all); }},
        {"matrix_rows", Json::object(), [=, this] { return old_value(products::matrix::matrix_rows); }},
        {"schedule_get_snapshot", Json::object(),
         [=, this] { return old_value([&](db::Connection& c) { return schedule::snapshot::get_snapshot(c, today); }); }},
        {"tasks_due_or_urgent", {{"scope", "project"}},
         [=, this] { return old_value([&](db::Connection& c) { return tasks::items::list_due_or_urgent(c, today); }); }},
        {"tasks_list", {{"scope", "project"}, {"listId", "list"}},
         [=, this] { return old_value([](db::Connection& c) { return tasks::items::list_tasks_in_list(c, "list"); }); }},
        {"presentations_resolve", {{"presentationId", presentation}},
         [=, this] { return old_value([=](db::Connection& c) { return presentations::resolve(c, presentation); }); }},
        {"board_items_list", {{"boardId", "board"}},
         [=, this] { return old_value([](db::Connection& c) { return boards::list_live_items(c, "board"); }); }},
        {"byggesak_overlay_elements_list", {{"attachmentId", "drawing"}}, [=, this] {
           return old_value(
               [](db::Connection& c) { return byggesak::overlays::elements::list_for_attachment(c, "drawing"); });
         }},
    };
  }
};

TEST_F(ReplyText, EachLongListIsWrittenAsTheWholeTreeWasBefore) {
  assets::AssetProvider assets = assets::AssetProvider::embedded();
  platform::HttpBridge http(assets, dispatcher().bridge_invoke(), "token");
  const int port = http.bind(0);
  std::thread serving([&] { http.serve(); });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

  for (const Case& c : cases()) {
    SCOPED_TRACE(c.command);
    // The first call may settle rows the list repairs; the old value is read
    // after it.
    const Answer answer = call(c.command, c.args);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const Json old = c.old();
    ASSERT_TRUE(old.is_array() ? old.size() >= 10 : old.is_object());
    // What an in-process caller reads is the tree's very value.
    EXPECT_EQ(answer.value, old);
    EXPECT_TRUE(same_kinds(answer.value, old));

    // The JSON-lines bridge: the line the whole tree made.
    Json whole = Json::object();
    whole["id"] = 41;
    whole["ok"] = old;
    const Json call_line = {{"id", 41}, {"cmd", c.command}, {"args", c.args}};
    const std::vector<std::string> lines = bridge({json::write_json(call_line)});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], json::write_json(whole));

    // HTTP: the body the tree made.
    auto res = client.Post(std::string("/invoke/") + c.command, {{"Authorization", "Bearer token"}},
                           json::write_json(c.args), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, json::write_json(Json{{"ok", old}}));
  }
  http.stop();
  serving.join();
}

// Ready text reads back member for member as written, repeats and all, with
// the tree's number kinds; anything else passes as it is; every bridge
// writes it as it is.
TEST(ReplyTextForm, ReadsBackAsWrittenAndIsWrittenAsItIs) {
  const std::string text =
      R"({"b":1,"a":[-0.0,1e+21,0.1,-5,18446744073709551615,-9223372036854775808,1.0],"b":null,)"
      R"("s":"\"\\\t\u0001 æ✓𝄞","e":[],"o":{}})";
  const Json answer = platform::reply::json_text(text);
  EXPECT_TRUE(platform::reply::is_json_text(answer));
  EXPECT_FALSE(platform::reply::is_bytes(answer));
  const Json value = platform::reply::value_of(answer);
  ASSERT_TRUE(value.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : value.get_ref<const Json::object_t&>()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "s", "e", "o"}));
  const Json& a = value["a"];
  EXPECT_TRUE(a[0].is_number_float() && std::signbit(a[0].get<double>()));
  EXPECT_EQ(a[1].get<double>(), 1e21);
  EXPECT_TRUE(a[3].is_number_integer() && !a[3].is_number_unsigned());
  EXPECT_TRUE(a[4].is_number_unsigned());
  EXPECT_EQ(a[5].get<int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_EQ(value["s"], "\"\\\t\x01 æ✓𝄞");
  EXPECT_EQ(json::write_json(value), text);

  std::string out = "{\"ok\":";
  platform::reply::append_json(out, answer);
  EXPECT_EQ(out, "{\"ok\":" + text);
  std::string plain;
  platform::reply::append_json(plain, Json{{"z", 1}, {"a", 2.5}});
  EXPECT_EQ(plain, R"({"z":1,"a":2.5})");
  EXPECT_EQ(platform::reply::value_of(Json{{"z", 1}}), (Json{{"z", 1}}));
}

}  // namespace
}  // namespace mosk::testing
