// Documents on checklist slots: create blank or from a template, the one
// live document per slot, the single-field changes and delete.
#include <gtest/gtest.h>

#include <string>

#include "byggesak/permit_test.h"
#include "records/builtin_templates.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

// Sends document commands through the harness and checks the returned JSON against the document
// rows, the slot's pointer, the change log and the project stamp. A slot finds its document
// through current_document_id, which create sets and delete clears only when it names the deleted
// document. Create and delete log a row and stamp the project, while rename, numbering and content
// changes do neither. Tests take last_log_id() as a mark before acting, so log_rows(mark) returns
// just what the action added. Moving the clock between steps makes a new stamp tell apart from an
// old one.
class Documents : public PermitTest {
 protected:
  // Each call makes a new case as well, so two slots in one test never share a case.
  std::string slot() { return new_slot(new_case()); }
  // A null template_id asks for a blank document. The parameter is Json so that null and an id
  // string travel the same way.
  Json create(const std::string& slot_id, Json template_id = nullptr, const std::string& title = "Letter") {
    return ok("documents_create_for_slot", {{"slotId", slot_id}, {"title", title}, {"templateId", template_id}});
  }
  // SQL null comes back from query() as the text "NULL", so a cleared pointer is compared with
  // that word.
  std::string pointer(const std::string& slot_id) {
    return query("SELECT current_document_id FROM byggesak_slots WHERE id = '" + slot_id + "'")[0][0];
  }
};

TEST_F(Documents, CreateBlankSetsThePointerAndLogs) {
  const std::string s = slot();
  clock().set("2026-03-02T10:00:00Z");
  // Taken after the slot exists, so log rows from the setup are not counted below.
  const int64_t mark = last_log_id();
  Json doc = create(s, nullptr, "  Cover letter \u00a0");
  std::vector<std::string> keys;
  for (auto& [k, v] : doc.items()) keys.push_back(k);
  // The comparison covers key order as well as names, so adding or moving a field in the reply
  // means changing this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "slot_id", "template_id", "title", "kind", "numbering_style",
                                            "content_json", "print_settings", "position", "created_at",
                                            "updated_at"}));
  EXPECT_EQ(doc["title"], "Cover letter");
  EXPECT_EQ(doc["kind"], "freeform");
  EXPECT_EQ(doc["numbering_style"], "1.");
  EXPECT_EQ(doc["content_json"], R"({"type":"doc","content":[]})");
  EXPECT_TRUE(doc["template_id"].is_null());
  EXPECT_EQ(doc["position"], 1.0);
  // Both times come from one reading of the clock. The slot row and the project stamp below carry
  // that same time.
  EXPECT_EQ(doc["created_at"], doc["updated_at"]);
  EXPECT_EQ(doc["slot_id"], s);
  const std::string id = doc["id"];
  EXPECT_EQ(pointer(s), id);
  EXPECT_EQ(query("SELECT updated_at FROM byggesak_slots WHERE id = '" + s + "'")[0][0], doc["updated_at"]);
  auto rows = log_rows(mark);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].table, "documents");
  EXPECT_EQ(rows[0].row_id, id);
  EXPECT_EQ(rows[0].op, "insert");
  // An insert logs the row as a whole and names no field.
  EXPECT_FALSE(rows[0].field);
  EXPECT_EQ(meta("updated_at"), doc["updated_at"].get<std::string>());
  EXPECT_EQ(ok("documents_get_for_slot", {{"slotId", s}}), doc);
}

TEST_F(Documents, CreateFromTemplates) {
  // Saved with is_builtin true, yet the document made from it below gets kind "freeform", as any
  // blank one does. Only the built-in letter passes on a kind of its own.
  Json saved = ok("document_templates_save",
                  {{"template",
                    {{"id", ""}, {"name", "Mine"}, {"description", ""}, {"numbering_style", "roman"},
                     {"content_json", "[1]"}, {"is_builtin", true}}}});
  Json letter = create(slot(), "builtin:folgebrev");
  EXPECT_EQ(letter["kind"], "folgebrev");
  EXPECT_EQ(letter["template_id"], "builtin:folgebrev");
  EXPECT_EQ(letter["numbering_style"], "1.");
  EXPECT_EQ(letter["content_json"], records::find_builtin_document_template("builtin:folgebrev")->content_json);
  Json mine = create(slot(), saved["id"]);
  EXPECT_EQ(mine["kind"], "freeform");
  // Creating does not check the style: "roman" is not among those documents_set_numbering accepts.
  EXPECT_EQ(mine["numbering_style"], "roman");  // taken as the template has it
  EXPECT_EQ(mine["content_json"], "[1]");
  EXPECT_EQ(mine["template_id"], saved["id"]);
}

TEST_F(Documents, CreateRefusals) {
  const std::string s = slot();
  const std::string gone = slot();
  // A deleted slot must be refused with the same message as one that never existed.
  ok("byggesak_slot_delete", {{"id", gone}});
  struct Case {
    Json slot_id, template_id;
    std::string title;
    Json expected;
  };
  // The cases also fix the order of the checks. The one with "missing-one" has a blank title too,
  // and the template error wins, so the template is looked up before the title is checked.
  const std::vector<Case> cases = {
      {s, "", "T", invalid("invalid id: ")},
      {s, "builtin:nope", "T", invalid("invalid id: builtin:nope")},
      {s, "missing-one", " ", invalid("document template not found: missing-one")},
      {s, nullptr, " \t ", invalid("document title cannot be empty")},
      {gone, nullptr, "T", invalid("byggesak slot not found: " + gone)},
      {"nope", nullptr, "T", invalid("byggesak slot not found: nope")},
  };
  const int64_t mark = last_log_id();
  for (const auto& c : cases)
    EXPECT_EQ(err("documents_create_for_slot", {{"slotId", c.slot_id}, {"title", c.title}, {"templateId", c.template_id}}),
              c.expected)
        << c.template_id.dump() << " " << c.title;
  EXPECT_TRUE(log_rows(mark).empty());

  // One live document per slot; a fresh one after the first is deleted.
  const std::string first = create(s)["id"];
  EXPECT_EQ(err("documents_create_for_slot", {{"slotId", s}, {"title", "Again"}, {"templateId", nullptr}}),
            invalid("slot already has a document: " + s));
  // The count includes deleted documents, so it shows that the refused second create left no row
  // at all.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM documents"), 1);
  ok("documents_delete", {{"id", first}});
  EXPECT_EQ(ok("documents_get_for_slot", {{"slotId", s}}), nullptr);
  EXPECT_NE(create(s)["id"], first);

  // The template is resolved before the project: its error comes first.
  ok("file_close");
  // The closed project, the blank title and the bad id are all wrong here, and the id is reported.
  // With a null template and a good title the next call gets as far as the project check.
  EXPECT_EQ(err("documents_create_for_slot", {{"slotId", s}, {"title", ""}, {"templateId", "a.b"}}),
            invalid("invalid id: a.b"));
  EXPECT_EQ(err("documents_create_for_slot", {{"slotId", s}, {"title", "T"}, {"templateId", nullptr}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(Documents, GetForSlot) {
  const std::string s = slot();
  // A live slot without a document answers null, while a deleted slot is an error. Callers have to
  // tell the two apart.
  EXPECT_EQ(ok("documents_get_for_slot", {{"slotId", s}}), nullptr);
  ok("byggesak_slot_delete", {{"id", s}});
  EXPECT_EQ(err("documents_get_for_slot", {{"slotId", s}}), invalid("byggesak slot not found: " + s));
}

TEST_F(Documents, RenameNumberingAndContent) {
  const std::string s = slot();
  const std::string id = create(s)["id"];
  const int64_t mark = last_log_id();
  const auto stamp = meta("updated_at");
  // The clock moves on after the stamp is read, so a change that wrongly stamped the project would
  // show at the end.
  clock().set("2026-04-01T08:00:00Z");
  Json renamed = ok("documents_rename", {{"id", id}, {"title", " New "}});
  EXPECT_EQ(renamed["title"], "New");
  EXPECT_EQ(renamed["updated_at"], "2026-04-01T08:00:00+00:00");
  EXPECT_EQ(err("documents_rename", {{"id", id}, {"title", "  "}}), invalid("document title cannot be empty"));

  const std::string all = "numbering_style must be one of: 1., 1), a., a), A., A), i., i), I., I), none";
  // The last style in the loop is "none", which is the value the final query expects to find.
  for (const char* style : {"1.", "1)", "a.", "a)", "A.", "A)", "i.", "i)", "I.", "I)", "none"})
    EXPECT_EQ(ok("documents_set_numbering", {{"id", id}, {"numberingStyle", style}})["numbering_style"], style);
  // Styles must match exactly: case counts and surrounding spaces are not trimmed, unlike in
  // titles.
  for (const char* style : {"1", "None", " 1.", "a. ", ""})
    EXPECT_EQ(err("documents_set_numbering", {{"id", id}, {"numberingStyle", style}}), invalid(all)) << style;

  // Rich text nests deeply (a list in a list item, 31 lists down, passes 127 levels): any depth is JSON.
  std::string deep;
  // Each round opens an object and an array, so 1000 rounds nest 2000 levels. A checker with a
  // depth limit, or one that recurses on a small stack, would fail here.
  for (int i = 0; i < 1000; ++i) deep += "{\"content\":[";
  for (int i = 0; i < 1000; ++i) deep += "]}";
  for (const std::string& good : {std::string("[]"), std::string("42"), std::string("null"),
                                  std::string(" {\"type\":\"doc\", \"content\" : [] }\r\n\t"), deep}) {
    // The command returns null, so the stored text is read back through the slot. Outer blanks and
    // line ends must survive, which rules out parsing the text and writing it out again.
    EXPECT_EQ(ok("documents_update_content", {{"id", id}, {"contentJson", good}}), nullptr);
    EXPECT_EQ(ok("documents_get_for_slot", {{"slotId", s}})["content_json"], good);  // byte for byte
  }
  // These include an unclosed object, text after a complete value, and the deep text without its
  // last brace. That last one is wrong only at its very end, so the whole depth has to be followed
  // to notice it.
  for (const std::string& bad : {std::string("{\"a\":1"), std::string("{} x"), std::string(""),
                                 deep.substr(0, deep.size() - 1)})
    EXPECT_EQ(err("documents_update_content", {{"id", id}, {"contentJson", bad}}),
              invalid("content_json is not valid JSON"))
        << bad.substr(0, 10);
  // None of these is logged or stamps the project.
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  ok("documents_delete", {{"id", id}});
  const std::string gone = "document not found: " + id;
  EXPECT_EQ(err("documents_rename", {{"id", id}, {"title", "X"}}), invalid(gone));
  EXPECT_EQ(err("documents_set_numbering", {{"id", id}, {"numberingStyle", "none"}}), invalid(gone));
  EXPECT_EQ(err("documents_update_content", {{"id", id}, {"contentJson", "{}"}}), invalid(gone));
  // The deleted row still holds the last accepted values, so the refused rename to "X" did not
  // reach it.
  EXPECT_EQ(query("SELECT title, numbering_style FROM documents WHERE id = '" + id + "'")[0],
            (std::vector<std::string>{"New", "none"}));
}

// Delete does not ask whether the id names a live document. It sets the times, logs and stamps the
// project on every call, and the steps below try a live, a deleted and an unknown id.
TEST_F(Documents, DeleteAlwaysStampsAndLogs) {
  const std::string s = slot();
  const std::string id = create(s)["id"];
  clock().set("2026-05-01T00:00:00Z");
  int64_t mark = last_log_id();
  EXPECT_EQ(ok("documents_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(pointer(s), "NULL");
  // Deletion only marks the row: deleted_at and updated_at get the same time and the row stays in
  // the table.
  EXPECT_EQ(query("SELECT deleted_at, updated_at FROM documents WHERE id = '" + id + "'")[0],
            (std::vector<std::string>{"2026-05-01T00:00:00+00:00", "2026-05-01T00:00:00+00:00"}));
  auto rows = log_rows(mark);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].op, "delete");
  EXPECT_EQ(rows[0].row_id, id);

  // Again: a newer deletion time and a second "delete" row.
  clock().set("2026-06-01T00:00:00Z");
  mark = last_log_id();
  EXPECT_EQ(ok("documents_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(query("SELECT deleted_at, updated_at FROM documents WHERE id = '" + id + "'")[0],
            (std::vector<std::string>{"2026-06-01T00:00:00+00:00", "2026-06-01T00:00:00+00:00"}));
  rows = log_rows(mark);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].op, "delete");
  EXPECT_EQ(meta("updated_at"), "2026-06-01T00:00:00+00:00");

  // An id that names nothing: no document or slot changes, yet a row is
  // logged and the project touched.
  clock().set("2026-07-01T00:00:00Z");
  mark = last_log_id();
  // Kept to show that an unknown id leaves the slot's own time alone, although the project is
  // stamped.
  const auto slot_stamp = query("SELECT updated_at FROM byggesak_slots WHERE id = '" + s + "'")[0][0];
  EXPECT_EQ(ok("documents_delete", {{"id", "nothing"}}), nullptr);
  EXPECT_EQ(query("SELECT deleted_at FROM documents WHERE id = '" + id + "'")[0][0], "2026-06-01T00:00:00+00:00");
  EXPECT_EQ(query("SELECT updated_at FROM byggesak_slots WHERE id = '" + s + "'")[0][0], slot_stamp);
  rows = log_rows(mark);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row_id, "nothing");
  EXPECT_EQ(rows[0].op, "delete");
  EXPECT_EQ(meta("updated_at"), "2026-07-01T00:00:00+00:00");

  // A slot that points at another document keeps its pointer.
  const std::string second = create(s)["id"];
  // Reviving the first document by SQL gives the slot two live documents, which create refuses to
  // do. Deleting the first must then leave the pointer on the second.
  build().sql("UPDATE documents SET deleted_at = NULL WHERE id = ?1", id);
  ok("documents_delete", {{"id", id}});
  EXPECT_EQ(pointer(s), second);
}

}  // namespace
}  // namespace mosk::testing
