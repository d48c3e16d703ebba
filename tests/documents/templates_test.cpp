// Document templates: the built-in cover letter and the user's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/harness.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// Checks the template commands against a folder of JSON files in the config directory, with no
// project open. Save writes one file named after the id, get opens a file by that name, and list
// reads the folder and reports the id found inside each file. The built-in letter comes from the
// program and heads the list without having a file. Several tests edit or rename files between
// commands to reach states that save does not produce. File name and inner id can then differ.
class DocumentTemplates : public HarnessTest {
 protected:
  // The folder may be missing until list, save or delete has run; get does not create it.
  fs::path dir() { return config_dir() / "document_templates"; }
  Json save(const std::string& id, const std::string& name) {
    return ok("document_templates_save", {{"template", tmpl(id, name)}});
  }
  // is_builtin is true on purpose: a saved template must come back with false whatever the caller
  // sent.
  static Json tmpl(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"description", "d"}, {"numbering_style", "a)"},
            {"content_json", R"({"type":"doc"})"}, {"is_builtin", true}};
  }
  static Json invalid(const std::string& message) { return app_error("Invalid", "invalid input: " + message); }
  // Joins the ids in list order with a comma after each, the last one included, so expected
  // strings end in a comma.
  std::string ids() {
    std::string out;
    for (const auto& e : ok("document_templates_list")) out += e["id"].get<std::string>() + ",";
    return out;
  }
};

TEST_F(DocumentTemplates, ListStartsWithTheLetterAndMakesTheFolder) {
  Json list = ok("document_templates_list");
  EXPECT_TRUE(fs::is_directory(dir()));
  // List entries carry four fields. The numbering style and the content come only from get.
  EXPECT_EQ(list, Json::parse(R"([{"id":"builtin:folgebrev","name":"Følgebrev","description":"Standard byggesak )"
                              R"(følgebrev - SAK10-shaped sections (tiltaksbeskrivelse through TEK17-bekreftelse).",)"
                              R"("is_builtin":true}])"));
  Json letter = ok("document_templates_get", {{"id", "builtin:folgebrev"}});
  EXPECT_EQ(letter["is_builtin"], true);
  EXPECT_EQ(letter["numbering_style"], "1.");
  // content_json is a string that holds JSON, so it needs a second parse before its blocks can be
  // counted.
  Json body = Json::parse(letter["content_json"].get<std::string>());
  EXPECT_EQ(body["content"].size(), 24u);
  EXPECT_EQ(body["content"][12]["type"], "table");
}

TEST_F(DocumentTemplates, SaveGetDeleteRoundTrip) {
  Json saved = save("", " Mine ");
  const std::string id = saved["id"];
  EXPECT_EQ(id.size(), 36u);
  // The name is stored untrimmed, although a name of nothing but white space is refused.
  EXPECT_EQ(saved["name"], " Mine ");
  EXPECT_EQ(saved["is_builtin"], false);
  // The exact bytes are fixed: two-space indent, this field order, the content as an escaped
  // string and no newline at the end.
  EXPECT_EQ(read_file(dir() / (id + ".json")),
            "{\n  \"id\": \"" + id +
                "\",\n  \"name\": \" Mine \",\n  \"description\": \"d\",\n  \"numbering_style\": \"a)\",\n"
                "  \"content_json\": \"{\\\"type\\\":\\\"doc\\\"}\",\n  \"is_builtin\": false\n}");
  EXPECT_EQ(ok("document_templates_get", {{"id", id}}), saved);
  // Saving under an existing id replaces that file.
  Json renamed = save(id, "Renamed");
  EXPECT_EQ(ok("document_templates_get", {{"id", id}})["name"], "Renamed");
  EXPECT_EQ(ok("document_templates_delete", {{"id", id}}), nullptr);
  EXPECT_FALSE(fs::exists(dir() / (id + ".json")));
  // Deleting a template that is already gone succeeds, while getting it is an error.
  EXPECT_EQ(ok("document_templates_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(err("document_templates_get", {{"id", id}}), invalid("document template not found: " + id));
}

TEST_F(DocumentTemplates, Refusals) {
  struct Case {
    std::string command;
    Json args;
    Json expected;
  };
  // Ids with a space, a dot or a slash are refused, which keeps an id from naming a path outside
  // the folder. Save has its own message for the "builtin:" prefix, even when no such built-in
  // exists; get calls the same id invalid.
  const std::vector<Case> cases = {
      {"document_templates_save", {{"template", tmpl("x", " \u3000 ")}}, invalid("template name cannot be empty")},
      {"document_templates_save", {{"template", tmpl("builtin:other", "N")}},
       invalid("cannot overwrite a built-in template - create a new one instead")},
      {"document_templates_save", {{"template", tmpl("a b", "N")}}, invalid("invalid id: a b")},
      {"document_templates_save", {{"template", tmpl("../x", "N")}}, invalid("invalid id: ../x")},
      {"document_templates_delete", {{"id", "builtin:folgebrev"}}, invalid("cannot delete a built-in template")},
      {"document_templates_delete", {{"id", "a/b"}}, invalid("invalid id: a/b")},
      {"document_templates_delete", {{"id", ".."}}, invalid("invalid id: ..")},
      {"document_templates_get", {{"id", "builtin:other"}}, invalid("invalid id: builtin:other")},
      {"document_templates_get", {{"id", "a.b"}}, invalid("invalid id: a.b")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  // The folder itself may exist, because save and delete can create it before they refuse.
  EXPECT_TRUE(!fs::exists(dir()) || fs::is_empty(dir()));  // nothing written
  // A template argument without one of its six fields is a rejected call.
  Json partial = tmpl("x", "N");
  partial.erase("is_builtin");
  // The error is a bare string here, not a tagged object like those above.
  EXPECT_TRUE(err("document_templates_save", {{"template", partial}}).is_string());
}

TEST_F(DocumentTemplates, ListingSkipsWhatDoesNotRead) {
  save("lower", "alpha");
  save("upper", "Zeta");
  save("tie2", "Mid");
  save("tie1", "Mid");
  write_file_bytes(dir() / "broken.json", "{\"id\":\"broken\",");
  // The content is valid, so only the upper-case extension keeps this file out of the list. The
  // next one is a bare ".json", which std::filesystem treats as a name without an extension.
  write_file_bytes(dir() / "caps.JSON", read_file(dir() / "lower.json").value());
  write_file_bytes(dir() / ".json", read_file(dir() / "lower.json").value());
  write_file_bytes(dir() / "notes.txt", "x");
  fs::create_directory(dir() / "sub.json");
  const std::string listed = ids();
  // Byte order puts upper case first; equal names keep the folder's order.
  EXPECT_EQ(listed.substr(0, 18), "builtin:folgebrev,");
  // Sorting is by name, not id: Mid, Mid, Zeta, alpha. Folder order is unspecified, so either
  // order of the two ties is accepted.
  EXPECT_TRUE(listed == "builtin:folgebrev,tie2,tie1,upper,lower," ||
              listed == "builtin:folgebrev,tie1,tie2,upper,lower,")
      << listed;
  // A broken file is silently left out of the list but gives an error when asked for by name.
  EXPECT_EQ(err("document_templates_get", {{"id", "broken"}})["tag"], "Json");
}

// The list shows what each file says of itself, so every user file can be
// seen, opened by its own id and deleted.
TEST_F(DocumentTemplates, ListingReportsTheIdInsideEachFile) {
  save("inner", "Inner");
  fs::rename(dir() / "inner.json", dir() / "outer.json");
  save("copy", "Copy");
  std::string text = read_file(dir() / "copy.json").value();
  // Six characters are the word and its two quotes. The search is case-sensitive, so it finds the
  // id and not the name "Copy".
  text.replace(text.find("\"copy\""), 6, "\"builtin:folgebrev\"");
  write_file_bytes(dir() / "copy.json", text);
  EXPECT_EQ(ids(), "builtin:folgebrev,builtin:folgebrev,inner,");
  Json list = ok("document_templates_list");
  EXPECT_EQ(list[1]["name"], "Copy");
  // Claiming the built-in's id does not make a file built-in.
  EXPECT_EQ(list[1]["is_builtin"], false);
  EXPECT_EQ(ok("document_templates_get", {{"id", "outer"}})["id"], "inner");
}

TEST_F(DocumentTemplates, SaveAndDeleteMakeTheFolderBeforeCheckingTheId) {
  EXPECT_EQ(err("document_templates_save", {{"template", tmpl("a.b", "N")}}), invalid("invalid id: a.b"));
  EXPECT_TRUE(fs::is_directory(dir()));
  // fs::remove deletes a directory only when it is empty, so this also fails if the refused save
  // left a file behind.
  fs::remove(dir());
  EXPECT_EQ(err("document_templates_delete", {{"id", "a/b"}}), invalid("invalid id: a/b"));
  EXPECT_TRUE(fs::is_directory(dir()));
  // Get checks the id first and leaves the folder alone.
  fs::remove(dir());
  EXPECT_EQ(err("document_templates_get", {{"id", "a.b"}}), invalid("invalid id: a.b"));
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(DocumentTemplates, AFileThatIsNotTextFailsToRead) {
  save("latin1", "Latin");
  std::string text = read_file(dir() / "latin1.json").value();
  // In UTF-8 the byte E6 starts a three-byte sequence, and the "t" after it cannot continue one,
  // so the file is no longer valid text.
  text.replace(text.find("Latin"), 5, "L\xE6tin");
  write_file_bytes(dir() / "latin1.json", text);
  // The tag is "Io" and not "Json", so the text check fails before any parsing. The list skips the
  // file.
  EXPECT_EQ(err("document_templates_get", {{"id", "latin1"}})["tag"], "Io");
  EXPECT_EQ(ids(), "builtin:folgebrev,");
}

}  // namespace
}  // namespace mosk::testing
