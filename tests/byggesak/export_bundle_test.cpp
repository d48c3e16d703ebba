// The permit export bundle: the folder picker's answers, the name rule and
// writing entry by entry.
#include <gtest/gtest.h>

#include <stdexcept>

#include "byggesak/export_bundle.h"
#include "files_test.h"
#include "support/planted_files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty export folder and a picker that answers with it. Tests call pick() again
// to change the answer; the real command then runs from the picker through to the written files.
class PermitExport : public PermitFilesTest {
 protected:
  void SetUp() override {
    PermitFilesTest::SetUp();
    folder = root() / "export";
    fs::create_directories(folder);
    pick(platform::DialogPick(folder));
  }
  void pick(std::optional<platform::DialogPick> answer) {
    // The lambda holds its own copy of the answer, so it stays valid after pick() returns and
    // gives the same answer each time.
    shell().set_folder_picker([answer] { return answer; });
  }
  static Json file(const std::string& name, const std::string& bytes) {
    return {{"fileName", name}, {"dataBase64", base64_encode(bytes)}};
  }
  Answer export_files(Json files) { return call("byggesak_case_export_bundle", {{"files", std::move(files)}}); }
  fs::path folder;
};

TEST_F(PermitExport, WritesEveryFileWithoutAProject) {
  ok("file_close");
  // The old content is longer than the new, so a write that failed to replace the whole file would
  // leave a tail behind.
  write_file_bytes(folder / "plan.pdf", "old content that is longer");
  Answer a = export_files(Json::array({file("plan.pdf", "%PDF plan"), file("letter.txt", "Hei"), file("e", "")}));
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value.dump(), R"({"canceled":false,"folderPath":")" + folder.string() + R"(","fileCount":3})");
  EXPECT_EQ(read_file_bytes(folder / "plan.pdf"), "%PDF plan");
  EXPECT_EQ(read_file_bytes(folder / "letter.txt"), "Hei");
  EXPECT_EQ(read_file_bytes(folder / "e"), "");
  // Names the rule lets through.
  EXPECT_TRUE(export_files(Json::array({file(".hidden", "h"), file("x.y.z", "x")})).ok);
  EXPECT_TRUE(fs::exists(folder / ".hidden"));
  // An empty list is a success with a count of 0, not a cancel.
  EXPECT_EQ(export_files(Json::array()).value["fileCount"], 0);
}

// A link at a file's name got the file written into its target; a FIFO
// there held the command in open(). The name is replaced instead.
TEST_F(PermitExport, ALinkOrAFifoAtAFilesNameIsReplacedNotWrittenThrough) {
  for (Planted kind : {Planted::Link, Planted::Fifo}) {
    SCOPED_TRACE(planted_name(kind));
    // Clears the plain file left by the previous round so that the name is free for planting. In
    // the first round there is nothing to remove, which is no error.
    fs::remove(folder / "plan.pdf");
    PlantedFile planted(kind, folder / "plan.pdf", root() / "victim.pdf");
    ASSERT_TRUE(export_files(Json::array({file("plan.pdf", "%PDF plan")})).ok);
    // The planted object must be unchanged, while the name itself now holds an ordinary file with
    // the new bytes.
    EXPECT_TRUE(planted.untouched());
    EXPECT_TRUE(is_plain_file(folder / "plan.pdf"));
    EXPECT_EQ(read_file_bytes(folder / "plan.pdf"), "%PDF plan");
  }
  // No name containing ".tmp-" may be left in the folder after a successful export.
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(PermitExport, CancelWritesNothing) {
  pick(std::nullopt);
  Answer a = export_files(Json::array({file("plan.pdf", "x")}));
  // A cancel is an ordinary answer with nulls for folder and count.
  EXPECT_EQ(a.value, (Json{{"canceled", true}, {"folderPath", nullptr}, {"fileCount", nullptr}}));
  EXPECT_TRUE(fs::is_empty(folder));
  // The picker cancels when nothing answers for it.
  shell().set_folder_picker(nullptr);
  EXPECT_EQ(export_files(Json::array()).value["canceled"], true);
}

TEST_F(PermitExport, NameRule) {
  // Refused are the empty name, both kinds of slash, a colon, a NUL, and ".." anywhere, even
  // inside "a..b". The explicit length 6 keeps the NUL in the last name, where a plain literal
  // would end after "x".
  const std::string names[] = {"", ".", "..", "../x.pdf", "sub/x.pdf", "sub\\x.pdf", "C:x.pdf", "a..b", "a..b.pdf",
                               std::string("x\0.pdf", 6)};
  for (const auto& name : names) {
    Answer a = export_files(Json::array({file(name, "x")}));
    // A bare-text answer ends at a NUL, like every C string.
    EXPECT_EQ(a.value, Json("invalid export file name: " + name.substr(0, name.find('\0')))) << name;
  }
  EXPECT_TRUE(fs::is_empty(folder));
  // "../x.pdf" would have landed here, one level above the chosen folder.
  EXPECT_FALSE(fs::exists(root() / "x.pdf"));
}

TEST_F(PermitExport, StopsAtTheFirstFailingEntry) {
  // Entries are written in order with no rollback: the first file stays, the second stops the
  // export, and the third is never tried.
  Answer a = export_files(Json::array({file("one.pdf", "1"), file("", "2"), file("three.pdf", "3")}));
  EXPECT_EQ(a.value, Json("invalid export file name: "));
  EXPECT_EQ(read_file_bytes(folder / "one.pdf"), "1");
  EXPECT_FALSE(fs::exists(folder / "three.pdf"));

  // Decoding is strict: missing padding, a blank inside the padding and a trailing newline are
  // each refused.
  for (const std::string bad : {"QQ=", "QQ= =", "QQ==\n"}) {
    Answer d = export_files(Json::array({{{"fileName", "d.pdf"}, {"dataBase64", bad}}}));
    EXPECT_EQ(d.value, Json("failed to decode d.pdf: " + base64_fault(bad)));
  }
  EXPECT_FALSE(fs::exists(folder / "d.pdf"));

  // A directory already at the file's name makes the write fail, and the system's reason ends the
  // message.
  fs::create_directory(folder / "taken");
  EXPECT_EQ(export_files(Json::array({file("taken", "x")})).value,
            Json("failed to write " + (folder / "taken").string() + ": Is a directory"));
  // A missing or mistyped entry rejects the call before the picker runs.
  int asked = 0;
  shell().set_folder_picker([&]() -> std::optional<platform::DialogPick> {
    ++asked;
    return std::nullopt;
  });
  // The entry lacks dataBase64, and the counter shows the user is not asked for a folder in that
  // case.
  EXPECT_FALSE(export_files(Json::array({{{"fileName", "x"}}})).ok);
  EXPECT_EQ(asked, 0);
}

TEST_F(PermitExport, PickerAnswers) {
  pick(platform::DialogUrl{"file://" + folder.string() + "/"});
  EXPECT_EQ(export_files(Json::array({file("a", "1")})).value["fileCount"], 1);
  EXPECT_EQ(read_file_bytes(folder / "a"), "1");
  fs::create_directories(root() / "with space");
  // The scheme may be in any case, "localhost" is accepted as host, and "%20" is decoded to a
  // blank.
  pick(platform::DialogUrl{"FILE://localhost" + root().string() + "/with%20space"});
  EXPECT_EQ(export_files(Json::array({file("b", "2")})).value["folderPath"], (root() / "with space").string());
  EXPECT_EQ(read_file_bytes(root() / "with space" / "b"), "2");

  // These fail for another scheme, a foreign host, a relative path, a cut-off escape and an
  // encoded NUL, in that order.
  for (const std::string url : {"https://example.org/x", "file://server/share", "file:relative", "file:///a%2", "file:///a%00b"}) {
    pick(platform::DialogUrl{url});
    EXPECT_EQ(export_files(Json::array()).value, Json("cannot convert dialog URL to a filesystem path")) << url;
  }
  // An exception from the picker becomes an error answer that carries its text.
  shell().set_folder_picker([]() -> std::optional<platform::DialogPick> { throw std::runtime_error("no display"); });
  EXPECT_EQ(export_files(Json::array()).value, Json("folder picker task failed: no display"));
}

}  // namespace
}  // namespace mosk::testing
