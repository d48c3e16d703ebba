// Permit-case templates: the file store, and copying attached files out of
// the open project when a template is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "byggesak/permit_test.h"
#include "util/files.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the template store through its commands and then looks at the files on disk. A
// template is one JSON file named after its id, and the files attached to its slots lie in a blobs
// subfolder, named by hash. Saving copies those bytes out of the open project before it writes the
// template file, so the order of the two decides what remains after a failure. The static helpers
// only build JSON; nothing reaches the store until a save.
class PermitTemplates : public PermitTest {
 protected:
  fs::path dir() { return config_dir() / "byggesak_templates"; }
  fs::path blobs() { return dir() / "blobs"; }
  // The attachment is null by default, and a slot like that can be saved with no project open.
  static Json slot(const std::string& title, Json attachment = nullptr) {
    return {{"title", title}, {"applicability", "required"}, {"position", 1}, {"attachment", attachment}};
  }
  static Json attachment(const std::string& hash) {
    return {{"blob_hash", hash}, {"file_name", "plan.pdf"}, {"mime", "application/pdf"}};
  }
  static Json section(const std::string& name, Json slots = Json::array()) {
    return {{"name", name}, {"position", 1}, {"slots", slots}};
  }
  static Json tmpl(const std::string& id, const std::string& name, Json sections = Json::array()) {
    return {{"id", id}, {"name", name}, {"description", ""}, {"sections", sections}};
  }
  // For saves that should succeed; the tests send refused ones through err instead.
  Json save(Json t) { return ok("byggesak_template_save", {{"template", t}}); }
};

TEST_F(PermitTemplates, StoreListGetDelete) {
  EXPECT_EQ(ok("byggesak_template_list"), Json::array());
  // The folder is expected to exist after a mere listing, before any template has been saved.
  EXPECT_TRUE(fs::is_directory(dir()));
  // An empty id asks the store to assign one. The three and two slots give the totals checked in
  // the listing.
  Json saved = save(tmpl("", "beta", Json::array({section("A", Json::array({slot("1"), slot("2"), slot("3")})),
                                                  section("B", Json::array({slot("4"), slot("5")}))})));
  const std::string id = saved["id"];
  EXPECT_EQ(id.size(), 36u);
  const std::string text = read_file(dir() / (id + ".json")).value();
  // Eight characters cover the brace, the newline, two blanks of indent and the quoted "id", so
  // this fixes both the indentation and id as the first key.
  EXPECT_EQ(text.substr(0, 8), "{\n  \"id\"");
  EXPECT_NE(text.back(), '\n');
  save(tmpl("upper", "Alpha"));
  write_file_bytes(dir() / "broken.json", "{");
  // A valid template under an upper-case extension: if the listing took it, "upper" would appear
  // twice.
  write_file_bytes(dir() / "caps.JSON", read_file(dir() / "upper.json").value());
  write_file_bytes(dir() / "notes.txt", "x");
  Json list = ok("byggesak_template_list");
  // Five entries that are files lie in the folder, but the broken one, the .JSON copy and the text
  // file are passed over without an error.
  ASSERT_EQ(list.size(), 2u);
  // "Alpha" comes before "beta" although it was saved later, so the order doesn't follow the time
  // of saving.
  EXPECT_EQ(list[0]["id"], "upper");
  // A listed entry carries counts in place of the sections: 3 slots in A plus 2 in B give 5.
  EXPECT_EQ(list[1], Json({{"id", id}, {"name", "beta"}, {"description", ""}, {"section_count", 2}, {"slot_count", 5}}));
  Json got = ok("byggesak_template_get", {{"id", id}});
  EXPECT_EQ(got["sections"][1]["slots"][0]["title"], "4");
  // The summary was left out of the saved JSON and reads back as null.
  EXPECT_TRUE(got["sections"][0]["summary"].is_null());

  // The file that the listing skips does give an error when it is asked for by id.
  EXPECT_EQ(err("byggesak_template_get", {{"id", "broken"}})["tag"], "Json");
  EXPECT_EQ(err("byggesak_template_get", {{"id", "nope"}}), invalid("byggesak template not found: nope"));
  EXPECT_EQ(err("byggesak_template_get", {{"id", "a.b"}}), invalid("invalid id: a.b"));
  // A name made up of a blank counts as empty.
  EXPECT_EQ(err("byggesak_template_save", {{"template", tmpl("x", " ")}}), invalid("template name cannot be empty"));
  // A colon is not allowed in an id, so nothing can be saved under an id such as "builtin:x".
  EXPECT_EQ(err("byggesak_template_save", {{"template", tmpl("builtin:x", "N")}}), invalid("invalid id: builtin:x"));
  EXPECT_EQ(ok("byggesak_template_delete", {{"id", id}}), nullptr);
  // Deleting a template that is already gone succeeds, so a caller may repeat the call.
  EXPECT_EQ(ok("byggesak_template_delete", {{"id", id}}), nullptr);
  // The id becomes part of a file path, and this one would lead out of the template folder; it is
  // refused before the file is looked for.
  EXPECT_EQ(err("byggesak_template_delete", {{"id", "../x"}}), invalid("invalid id: ../x"));
  EXPECT_FALSE(fs::exists(dir() / (id + ".json")));

  // The list reports the id written inside a file, whatever the file's name.
  fs::rename(dir() / "upper.json", dir() / "renamed.json");
  // The template with the assigned id was deleted above, so the renamed one is the first entry.
  EXPECT_EQ(ok("byggesak_template_list")[0]["id"], "upper");
}

TEST_F(PermitTemplates, SaveCopiesBlobsOutOfTheProject) {
  const std::string pdf = "%PDF-1.7 plan";
  const std::string hash = build().image(pdf, "application/pdf", 0, 0);
  const std::string absent = sha256_hex("not in the project");
  // Two slots share one hash and therefore one blob file; the third names a hash that the project
  // doesn't hold.
  Json t = tmpl("with-files", "Files",
                Json::array({section("S", Json::array({slot("a", attachment(hash)), slot("b", attachment(hash)),
                                                       slot("c", attachment(absent))}))}));
  save(t);
  EXPECT_EQ(read_file(blobs() / hash), pdf);
  EXPECT_FALSE(fs::exists(blobs() / absent));
  // The missing image is no error: the save goes through and the template keeps the hash, with no
  // file behind it.
  EXPECT_EQ(ok("byggesak_template_get", {{"id", "with-files"}})["sections"][0]["slots"][2]["attachment"]["blob_hash"],
            absent);

  // A torn blob file is written again; a sound one is kept.
  write_file_bytes(blobs() / hash, "%PDF-1");
  save(t);
  // The short file had the right name, so an existing file is not enough for the save to leave it
  // alone; its content counts too.
  EXPECT_EQ(read_file(blobs() / hash), pdf);
  const auto written = fs::last_write_time(blobs() / hash);
  save(t);
  // An equal write time shows that the file was left alone and not replaced by the same bytes.
  EXPECT_EQ(fs::last_write_time(blobs() / hash), written);

  // A bad hash stops the save where it comes: blobs copied for earlier
  // hashes stay, the template file is not written.
  const std::string second = build().image("%PDF-1.7 second", "application/pdf", 0, 0);
  // The first slot's hash is good and the second is malformed, which puts the failure after one
  // finished copy.
  Json bad = tmpl("bad", "Bad", Json::array({section("S", Json::array({slot("a", attachment(second)),
                                                                       slot("b", attachment("x.y"))}))}));
  EXPECT_EQ(err("byggesak_template_save", {{"template", bad}}), invalid("invalid id: x.y"));
  EXPECT_EQ(read_file(blobs() / second), "%PDF-1.7 second");
  EXPECT_FALSE(fs::exists(dir() / "bad.json"));

  // Without a project: fine with no attachments, refused with one.
  ok("file_close");
  // The blob for this hash is already in the folder from the earlier saves, yet an attachment
  // still needs an open project.
  EXPECT_EQ(err("byggesak_template_save", {{"template", tmpl("later", "L", Json::array({section("S", Json::array({slot("a", attachment(hash))}))}))}}),
            app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_FALSE(fs::exists(dir() / "later.json"));
  // Hashes are looked at only under the project lock.
  EXPECT_EQ(err("byggesak_template_save", {{"template", bad}}), app_error("NoProjectOpen", "no project is currently open"));
  // A null attachment doesn't count as one, so this save never needs the project.
  EXPECT_EQ(save(tmpl("plain", "P", Json::array({section("S", Json::array({slot("a")}))})))["id"], "plain");
}

}  // namespace
}  // namespace mosk::testing
