// Project templates: the store commands and new projects started from one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "state/project_access.h"
#include "support/harness.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// Drives the template commands through the harness and checks three places: the answers, the JSON
// files in the templates folder, and the rows of the project that a template fills.
class ProjectTemplates : public HarnessTest {
 protected:
  fs::path dir() { return config_dir() / "templates"; }
  static Json product(Json name, Json room, Json category = nullptr) {
    return {{"name", name}, {"room", room}, {"category", category}};
  }
  // is_builtin is sent as true on purpose: a save has to ignore the caller's value and answer
  // false.
  static Json tmpl(const std::string& id, const std::string& name, Json products = Json::array()) {
    return {{"id", id}, {"name", name}, {"description", ""}, {"products", products}, {"is_builtin", true}};
  }
  static Json invalid(const std::string& message) { return app_error("Invalid", "invalid input: " + message); }
  // Returns the answer or the error alike, so callers look for "project" or "tag" to see which
  // they got. The padded project name must come back as "Home".
  Json start(const std::string& template_id, Json ref_format = nullptr, const std::string& name = "p.mosk") {
    return call("file_new_from_template", {{"path", file(name)},
                                           {"projectName", " Home "},
                                           {"templateId", template_id},
                                           {"language", nullptr},
                                           {"refFormat", ref_format}})
        .value;
  }
  // Cells come back as text, so a real column reads "1.0" while an integer count reads "26".
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return rows(c, sql); });
  }
  int64_t count_of(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return count(c, sql); });
  }
};

TEST_F(ProjectTemplates, StoreCommands) {
  // A store with no saved templates still lists the built-in one. Listing also creates the folder,
  // as the next check shows.
  EXPECT_EQ(ok("templates_list").size(), 1u);
  EXPECT_TRUE(fs::is_directory(dir()));
  // An empty id asks the store to make one, here of 36 characters, and that id becomes the file
  // name.
  Json saved = ok("template_save", {{"template", tmpl("", "kitchen", Json::array({product("Sink", "Kitchen")}))}});
  const std::string id = saved["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(saved["is_builtin"], false);
  EXPECT_TRUE(fs::exists(dir() / (id + ".json")));
  EXPECT_EQ(ok("template_get", {{"id", id}}), saved);
  // Saving under an existing id replaces the template as a whole, so the earlier product is gone
  // and not merged.
  ok("template_save", {{"template", tmpl(id, "Kitchen")}});
  EXPECT_EQ(ok("template_get", {{"id", id}})["products"], Json::array());
  // Two files the listing must pass over: one that does not parse, and one with valid content but
  // the wrong extension. Asking for the broken one by id does report the parse error.
  write_file_bytes(dir() / "broken.json", "{");
  write_file_bytes(dir() / "other.txt", read_file(dir() / (id + ".json")).value());
  Json list = ok("templates_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "builtin:renovation");
  EXPECT_EQ(list[0]["name"], "Interior Renovation");
  // List entries are summaries: they carry no products, unlike the answer of template_get.
  EXPECT_EQ(list[1], Json({{"id", id}, {"name", "Kitchen"}, {"description", ""}, {"is_builtin", false}}));
  EXPECT_EQ(err("template_get", {{"id", "broken"}})["tag"], "Json");
  EXPECT_EQ(ok("template_get", {{"id", "builtin:renovation"}})["products"].size(), 26u);
  EXPECT_EQ(ok("template_delete", {{"id", id}}), nullptr);
  // Deleting an id that is already gone succeeds, so a repeated delete does no harm.
  EXPECT_EQ(ok("template_delete", {{"id", id}}), nullptr);

  struct Case {
    std::string command;
    Json args;
    Json expected;
  };
  // The built-in id is recognised before the character check. That is why "builtin:x" fails as an
  // invalid id, its colon not being allowed. The last case relies on the template having been
  // deleted above.
  const std::vector<Case> cases = {
      {"template_save", {{"template", tmpl("x", "  ")}}, invalid("template name cannot be empty")},
      {"template_save", {{"template", tmpl("builtin:renovation", "N")}},
       invalid("cannot overwrite a built-in template \u2014 create a new one instead")},
      {"template_delete", {{"id", "builtin:renovation"}}, invalid("cannot delete a built-in template")},
      {"template_get", {{"id", "builtin:x"}}, invalid("invalid id: builtin:x")},
      {"template_get", {{"id", id}}, invalid("template not found: " + id)},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.expected) << c.args.dump();
  // The id is used as a file name, so dots, slashes and colons are refused, as are spaces and
  // non-ASCII letters. Letters, digits, hyphen and underscore pass.
  for (const char* bad : {"a.b", "a/b", "a\\b", "a:b", "a b", "\u00e6"})
    EXPECT_EQ(err("template_save", {{"template", tmpl(bad, "N")}}), invalid(std::string("invalid id: ") + bad))
        << bad;
  EXPECT_EQ(ok("template_save", {{"template", tmpl("Az09-_", "N")}})["id"], "Az09-_");
}

TEST_F(ProjectTemplates, ListReportsTheIdInsideEachFile) {
  ok("template_save", {{"template", tmpl("inner", "Moved")}});
  // Makes the file name and the stored id disagree, so the listing shows which of them it reports.
  fs::rename(dir() / "inner.json", dir() / "outer.json");
  Json list = ok("templates_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"], "inner");
  // Save and delete make the folder before the id is checked.
  fs::remove_all(dir());
  EXPECT_EQ(err("template_delete", {{"id", "a.b"}}), invalid("invalid id: a.b"));
  EXPECT_TRUE(fs::is_directory(dir()));
  // Removed again so that the folder made by the delete cannot satisfy the check on save.
  fs::remove_all(dir());
  EXPECT_EQ(err("template_save", {{"template", tmpl("a.b", "N")}}), invalid("invalid id: a.b"));
  EXPECT_TRUE(fs::is_directory(dir()));
}

TEST_F(ProjectTemplates, RenovationFillsANewProject) {
  clock().set("2026-02-01T09:00:00Z");
  Json opened = start("builtin:renovation");
  // Stops here if the project did not open, since the queries below need its database.
  ASSERT_TRUE(opened.contains("project")) << opened.dump();
  EXPECT_EQ(opened["project"]["name"], "Home");
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM products WHERE deleted_at IS NULL AND status = 'draft'"), 26);
  // Lowest 1.0, highest 26.0 and 26 distinct values: no two products share a position.
  EXPECT_EQ(query("SELECT MIN(position), MAX(position), COUNT(DISTINCT position) FROM products")[0],
            (std::vector<std::string>{"1.0", "26.0", "26"}));
  EXPECT_EQ(query("SELECT name, room, category FROM products WHERE position = 14")[0],
            (std::vector<std::string>{"Kitchen sink + tap", "Kitchen", "Sanitary"}));
  // Six rooms occur among the products, and each gets its own scheme, presentation room and space.
  // The scheme position is 1.0 in all six, so it is counted per room.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM schemes WHERE name = 'Default' AND room IS NOT NULL AND position = 1.0"), 6);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM presentation_rooms"), 6);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM spaces WHERE kind = 'room' AND deleted_at IS NULL"), 6);
  EXPECT_EQ(count_of("SELECT COUNT(DISTINCT sp.scheme_id) FROM scheme_products sp JOIN schemes s ON s.id = sp.scheme_id "
                     "WHERE s.room IS NOT NULL"),
            6);
  // With no refFormat given, codes have a room letter and two digits. The number restarts with the
  // room: the ninth product is H01, not H09.
  EXPECT_EQ(query("SELECT ref_code FROM products WHERE position IN (1, 9) ORDER BY position"),
            (std::vector<std::vector<std::string>>{{"B01"}, {"H01"}}));
  auto rows = log_rows();
  // Counting by source shows that the products were logged as coming from a template and not as
  // manual entries.
  int64_t from_template = 0;
  for (const auto& r : rows)
    if (r.source == "template" && r.table == "products" && r.op == "insert") ++from_template;
  EXPECT_EQ(from_template, 26);
}

TEST_F(ProjectTemplates, UserTemplateSkipsBlanksAndPlacesRoomless) {
  // The third product has a blank name and is skipped. The second has no room at all, while the
  // last has a room made of two spaces, which is a different case.
  Json products = Json::array({product("A", "Bath"), product("B", nullptr, "cat"), product(" \t ", "Bath"),
                               product("D", "Bath"), product("E", "  ")});
  const std::string id = ok("template_save", {{"template", tmpl("", "Mine", products)}})["id"];
  Json opened = start(id, {{"room_code", false}, {"separator", "-"}, {"digits", 3}, {"position", "before"}});
  ASSERT_TRUE(opened.contains("project")) << opened.dump();
  // The skipped product still uses up position 3.0, so positions run 1, 2, 4, 5, but reference
  // codes are given to created products only and run 001 to 004. The third column is 1 where the
  // product has a space.
  EXPECT_EQ(query("SELECT name, position, COALESCE(space_id, 'none') != 'none', ref_code FROM products ORDER BY position"),
            (std::vector<std::vector<std::string>>{
                {"A", "1.0", "1", "001"}, {"B", "2.0", "0", "002"}, {"D", "4.0", "1", "003"}, {"E", "5.0", "1", "004"}}));
  // The roomless product is in the active scheme; the two Bath products share one.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM scheme_products sp JOIN products p ON p.id = sp.product_id "
                     "JOIN meta m ON m.key = 'active_scheme_id' WHERE sp.scheme_id = m.value AND p.name = 'B'"),
            1);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM schemes WHERE room = 'Bath'"), 1);
  // A room name of blanks is not treated as missing: E gets a space under that exact name.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM spaces WHERE name = '  '"), 1);
}

TEST_F(ProjectTemplates, RefusalsLeaveThePathAlone) {
  // Existing content at the target path reveals a call that writes before it has finished
  // checking.
  write_file_bytes(file("p.mosk"), "keep me");
  write_file_bytes(file("open.mosk"), "");
  struct Case {
    std::string template_id;
    Json ref_format;
    Json expected;
  };
  // The plain strings "io" and "invalid" mean that the tag alone is compared, without the message.
  // A well-formed id with no file gives Io here, unlike template_get, which answers Invalid.
  const std::vector<Case> cases = {
      {"builtin:x", nullptr, invalid("builtin template not found: builtin:x")},
      {"a.b", nullptr, invalid("invalid id: a.b")},
      {"missing", nullptr, Json("io")},
      {"none", {{"room_code", true}, {"separator", "xx"}, {"digits", 2}, {"position", "before"}}, Json("invalid")},
  };
  for (const auto& c : cases) {
    Json got = start(c.template_id, c.ref_format);
    if (c.expected == "io")
      EXPECT_EQ(got["tag"], "Io") << got.dump();
    else if (c.expected == "invalid")
      EXPECT_EQ(got["tag"], "Invalid") << got.dump();
    else
      EXPECT_EQ(got, c.expected);
    EXPECT_EQ(read_file(file("p.mosk")), "keep me") << c.template_id;
  }
  // "none" starts a project with no template, so the case above failed on its two-character
  // separator and not on this id.
  EXPECT_EQ(start("none", nullptr, "q.mosk")["project"]["name"], "Home");
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM products"), 0);
  // q.mosk is still open, so a second project is refused and the file at p.mosk stays as it was.
  EXPECT_EQ(start("none")["tag"], "AlreadyOpen");
  EXPECT_EQ(read_file(file("p.mosk")), "keep me");
  Json blank = call("file_new_from_template", {{"path", file("p.mosk")}, {"projectName", " "}, {"templateId", "none"},
                                               {"language", nullptr}, {"refFormat", nullptr}})
                   .value;
  // The blank name is reported even while a project is open, so the name check comes before the
  // AlreadyOpen check.
  EXPECT_EQ(blank, invalid("project name cannot be empty"));
}

}  // namespace
}  // namespace mosk::testing
