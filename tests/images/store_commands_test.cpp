// The image store through its commands: lookups, imports from files and data
// URLs, reading files for the interface, render preferences and cut-out
// requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dispatch/background.h"
#include "images/codec.h"
#include "images/image_fixtures.h"
#include "support/harness.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk {
namespace images_store_commands_test {

using testing::app_error;

// Sends commands to an opened project and checks three things: the answer, the row left in the
// images table, and the events sent. Rows are prepared either by a command or directly through the
// builder and SQL, so a test can start from states that no single command produces. Each test has
// its own project and its own settings file, which decides whether cut-outs are made without being
// asked for. Cut-out jobs run in the background, so a test must call settle() before it counts
// their events or changes what they depend on.
class ImageStore : public testing::HarnessTest {
 protected:
  // Every test starts with a project open; the ones about a missing project close it themselves
  // with file_close.
  void SetUp() override { open_seeded(); }

  // Cut-out jobs run on the background pool; no model is installed, so a
  // job that reaches the model only reports that it is unavailable.
  void settle() { dispatcher().background().wait_idle(); }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and the
  // next command finds the whole text. The request test rewrites the setting halfway and expects
  // the new value to count at once.
  void set_auto_cutout(bool on) {
    std::ofstream(config_dir() / "settings.json") << (on ? R"({"auto_cutout": true})" : R"({"auto_cutout": false})");
  }
  // Returns the full path, so a call can sit directly inside a command's arguments.
  std::string write_file(const std::string& name, const std::string& bytes) {
    std::string path = file(name);
    testing::write_bytes(path, bytes);
    return path;
  }
  // A count rather than a yes or no: 0 proves that a refused import left nothing behind, 1 that
  // repeated imports share a row.
  int64_t rows_with(const std::string& hash) {
    int64_t n = 0;
    state::with_conn(states().app,
                     [&](db::Connection& c) { n = c.query_int("SELECT COUNT(*) FROM images WHERE hash = ?1", hash); });
    return n;
  }
  // The column name is joined into the SQL because a parameter can stand for a value but not for a
  // name, so pass literals here. The cast lets integer columns compare as text, for example "0" or
  // "1" for cutout_forced, and a null column reads as "NULL".
  std::string column_of(const std::string& hash, const std::string& column) {
    return state::with_conn(states().app, [&](db::Connection& c) {
      auto v = c.query_opt_text("SELECT CAST(" + column + " AS TEXT) FROM images WHERE hash = ?1", hash);
      return v.value_or("NULL");
    });
  }
  // One flat colour, so the size alone decides the bytes. Tests vary the size to get a different
  // image, and repeat it to get the same bytes again for an expected value.
  static std::string png(uint32_t w, uint32_t h) {
    return images::testing::png_of_rgb(images::testing::plain_rgb(w, h, 240, 240, 235), w, h);
  }
};

// The prefix that messages with the tag "Invalid" carry; file_read_as_base64 answers with plain
// text and does without it.
std::string invalid(const std::string& text) { return "invalid input: " + text; }

TEST_F(ImageStore, ExistsAndGetFindEveryKindOfRowByItsExactKey) {
  std::string original = build().image(png(3, 2), "image/png", 3, 2);
  // The added "cut" makes these bytes differ from the original's, so the two rows cannot share a
  // content key.
  std::string cut = build().cutout(original, png(3, 2) + "cut");
  std::string pdf = build().image("%PDF-1.4 stand-in", "application/pdf", 0, 0);
  for (const std::string& h : {original, cut, pdf}) EXPECT_EQ(ok("image_exists", {{"hash", h}}), true);
  // The key is hex text, so changing its case gives a different string for the same number.
  // Neither lookup folds case.
  std::string upper = original;
  for (char& c : upper) c = char(std::toupper(c));
  EXPECT_EQ(ok("image_exists", {{"hash", upper}}), false);
  // An absent key is answered with null, not with an error.
  EXPECT_EQ(ok("image_get", {{"hash", upper}}), nullptr);

  // Comparing the dumped text also fixes the order of the fields, which Json keeps as they were
  // added.
  Json got = ok("image_get", {{"hash", original}});
  EXPECT_EQ(got.dump(), Json({{"hash", original}, {"mime", "image/png"}, {"width", 3}, {"height", 2},
                              {"data_url", "data:image/png;base64," + base64_encode(png(3, 2))}})
                            .dump());
  // A stored file that is no picture comes back with its own mime type and a size of 0 x 0; its
  // bytes are not decoded on the way out.
  Json blob = ok("image_get", {{"hash", pdf}});
  EXPECT_EQ(blob["data_url"], "data:application/pdf;base64," + base64_encode("%PDF-1.4 stand-in"));
  EXPECT_EQ(blob["width"], 0);
  EXPECT_EQ(ok("image_get", {{"hash", cut}})["mime"], "image/png");

  // A negative width cannot be written by an import, so it is forced in by SQL. The lookup must
  // fail on such a row instead of passing the number on.
  build().sql("UPDATE images SET width = -1 WHERE hash = ?1", pdf);
  EXPECT_EQ(err("image_get", {{"hash", pdf}})["tag"], "Sqlite");
}

TEST_F(ImageStore, ImportStoresOnceUnderTheContentKey) {
  set_auto_cutout(false);
  // Taken before the first import, to show at the end that importing does not count as a change to
  // the project.
  const auto updated_at = meta("updated_at");
  const std::string bytes = png(5, 4);
  std::string a = write_file("a.png", bytes), b = write_file("b.PNG", bytes);
  Json first = ok("image_import", {{"path", a}});
  EXPECT_EQ(first.dump(), Json({{"hash", sha256_hex(bytes)}, {"mime", "image/png"}, {"width", 5}, {"height", 4}}).dump());
  // The clock moves on between the imports, so a second insert or an update of the row would show
  // up in created_at, which must keep the time of the first import.
  clock().set("2025-03-04T05:06:07.5Z");
  // The same bytes as a JPEG by name: one row, the first writer's mime kept.
  std::string c = write_file("c.jpg", bytes);
  // The answer takes its mime type from the path just given, while the row checked below still
  // says image/png.
  EXPECT_EQ(ok("image_import", {{"path", c}})["mime"], "image/jpeg");
  EXPECT_EQ(ok("image_import", {{"path", b}})["hash"], first["hash"]);
  settle();
  const std::string hash = first["hash"];
  EXPECT_EQ(rows_with(hash), 1);
  EXPECT_EQ(column_of(hash, "mime"), "image/png");
  EXPECT_EQ(column_of(hash, "created_at"), "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(column_of(hash, "kind"), "original");
  // An import writes no log entry and leaves updated_at alone.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), updated_at);
}

TEST_F(ImageStore, ImportRecognisesTheExtensionAndTheContent) {
  set_auto_cutout(false);
  // Nearly all cases hold the same PNG bytes, so the mime type can come from the extension alone,
  // and the 7 x 3 size from the content alone. The error is the start of the message, because the
  // decoder's own detail may follow it.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> mime;  // none: refused
    std::string error;
  } cases[] = {
      {"photo.JPG", png(7, 3), "image/jpeg", ""},
      {"photo.jpeg", png(7, 3), "image/jpeg", ""},
      {"photo.Webp", png(7, 3), "image/webp", ""},
      {"photo.gif", png(7, 3), "image/gif", ""},
      {"photo.bmp", png(7, 3), "image/bmp", ""},
      {"photo.jpe", png(7, 3), std::nullopt, "Unsupported image format"},
      {"photo.heic", png(7, 3), std::nullopt, "Unsupported image format"},
      {"photo", png(7, 3), std::nullopt, "Unsupported image format"},
      {"notes.png", "just some text", std::nullopt, "Cannot decode image: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_file(c.name, c.bytes);
    testing::Answer a = call("image_import", {{"path", path}});
    if (c.mime) {
      ASSERT_TRUE(a.ok) << a.value.dump();
      EXPECT_EQ(a.value["mime"], *c.mime);
      EXPECT_EQ(a.value["width"], 7);
      EXPECT_EQ(a.value["height"], 3);
    } else {
      ASSERT_FALSE(a.ok);
      EXPECT_EQ(a.value["tag"], "Invalid");
      // rfind with position 0 can match only at the very start, so this tests for a prefix without
      // searching the rest.
      EXPECT_EQ(a.value["message"].get<std::string>().rfind(invalid(c.error), 0), 0u) << a.value.dump();
      // The row count is checked just for the text file. The cases refused by name share their
      // bytes with photo.JPG, which was stored earlier in the loop, so their hash already has a
      // row.
      if (c.error.starts_with("Cannot")) {
        EXPECT_EQ(rows_with(sha256_hex(c.bytes)), 0);
      }
    }
  }
  // An unsupported name is refused before the file is looked at.
  EXPECT_EQ(err("image_import", {{"path", file("missing.tiff")}}), app_error("Invalid", invalid("Unsupported image format")));
  // With a supported extension the import gets as far as opening the file, and the system's error
  // text is passed on.
  EXPECT_EQ(err("image_import", {{"path", file("missing.png")}}),
            app_error("Invalid", invalid("Cannot read image: No such file or directory")));
}

TEST_F(ImageStore, ImportLimitIsFiftyMebibytesExactly) {
  set_auto_cutout(false);
  // A PNG header is all the measuring reads; the rest fills the file.
  std::string bytes = png(2, 2);
  // 50 x 1024 x 1024 = 52,428,800 bytes: the largest size that is still accepted.
  bytes.resize(52'428'800, 'x');
  Json ok_answer = ok("image_import", {{"path", write_file("big.png", bytes)}});
  EXPECT_EQ(ok_answer["width"], 2);
  // One byte over, 52,428,801, must be refused. The messages still say 50.0 MB, since a single
  // byte vanishes in rounding to one decimal.
  bytes.push_back('x');
  EXPECT_EQ(err("image_import", {{"path", write_file("bigger.png", bytes)}}),
            app_error("Invalid", invalid("Image is too large to import (50.0 MB). Please resize it below 50 MB first.")));
  EXPECT_EQ(rows_with(sha256_hex(bytes)), 0);
  // Read for the interface: the same limit, refused as a plain text.
  EXPECT_EQ(err("file_read_as_base64", {{"path", file("bigger.png")}}),
            "File is too large to read (50.0 MB). Limit is 50 MB.");

  // The limit applies to the decoded bytes. The base64 text is a third longer, 69,905,068
  // characters or about 66.7 MB, yet the message reports 50.0 MB.
  std::string url = "data:image/png;base64," + base64_encode(bytes);
  EXPECT_EQ(err("image_import_from_data_url", {{"dataUrl", url}}),
            app_error("Invalid", invalid("Image is too large (50.0 MB). Limit is 50 MB.")));
}

// A FIFO would block the worker and a link to a device would be read without
// end: both are refused at once, before any byte is read.
TEST_F(ImageStore, ImportAndReadRefuseFifosAndDevices) {
  set_auto_cutout(false);
  // Both names end in .png so that they pass the extension check and it is the kind of file that
  // gets them refused.
  const std::string fifo = file("pipe.png");
  // Asserted, because without the FIFO the loop would merely see a missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = file("zero.png");
  // The link is followed to find the kind of file, but the message names the path that was given,
  // not the link's target.
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& path : {fifo, zero}) {
    EXPECT_EQ(err("image_import", {{"path", path}}), app_error("Invalid", invalid("Not a regular file: " + path)));
    EXPECT_EQ(err("file_read_as_base64", {{"path", path}}), "Not a regular file: " + path);
  }
}

// A PNG whose header declares no pixels was stored as a 0 x 0 image, which
// the cut-out then refused.
TEST_F(ImageStore, AnImageWithoutPixelsIsRefusedAtImport) {
  set_auto_cutout(false);
  for (auto [w, h] : {std::pair{0u, 0u}, std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    std::string bytes = png(2, 2);
    // In a PNG the width sits at bytes 16 to 19 and the height at 20 to 23, after the 8-byte
    // signature and the 8 bytes of the chunk's length and name. Both are big-endian: a height of 5
    // becomes 00 00 00 05. The header's checksum is left as it was, and the expected message still
    // speaks of the size.
    for (int i = 0; i < 4; ++i) {
      bytes[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xff);
      bytes[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xff);
    }
    const std::string message = "Cannot decode image: cannot decode PNG: the header declares " + std::to_string(w) +
                                " x " + std::to_string(h) + " pixels";
    EXPECT_EQ(err("image_import", {{"path", write_file("empty.png", bytes)}}), app_error("Invalid", invalid(message)));
    EXPECT_EQ(err("image_import_from_data_url", {{"dataUrl", "data:image/png;base64," + base64_encode(bytes)}}),
              app_error("Invalid", invalid(message)));
    // The hash is that of the altered bytes, so this covers the file import and the data URL
    // import together.
    EXPECT_EQ(rows_with(sha256_hex(bytes)), 0);
  }
}

TEST_F(ImageStore, DataUrlImportTakesOnlyPngDataUrls) {
  set_auto_cutout(false);
  auto px = images::testing::plain_rgb(4, 4, 1, 2, 3);
  // JPEG bytes under a PNG label: the label is what the command checks, and the mime type follows
  // it, while the size is measured from the real content.
  auto jpeg = images::encode_jpeg_rgb(px.data(), 4, 4, 90);
  std::string jpeg_bytes(jpeg.begin(), jpeg.end());
  Json stored = ok("image_import_from_data_url", {{"dataUrl", "data:image/png;base64," + base64_encode(jpeg_bytes)}});
  EXPECT_EQ(stored["mime"], "image/png");
  // The key is the hash of the decoded bytes, not of the URL text.
  EXPECT_EQ(stored["hash"], sha256_hex(jpeg_bytes));
  EXPECT_EQ(stored["width"], 4);

  const std::string b64 = base64_encode(png(2, 2));
  // The prefix is matched exactly, including its case and the comma. A space inside the base64 is
  // refused rather than skipped, and a dropped last character leaves a length that is not a
  // multiple of four. An empty payload is valid base64 for no bytes, so it fails later, at the
  // decoding of the image.
  struct Case {
    std::string url, message;
  } cases[] = {
      {"data:image/jpeg;base64," + b64, "Expected a PNG data URL"},
      {"DATA:image/png;base64," + b64, "Expected a PNG data URL"},
      {"data:image/png;base64", "Expected a PNG data URL"},
      {"data:image/png;base64," + b64.substr(0, 8) + " " + b64.substr(8), "Invalid base64: "},
      {"data:image/png;base64," + b64.substr(0, b64.size() - 1), "Invalid base64: "},
      {"data:image/png;base64,", "Cannot decode image: "},
  };
  for (const Case& c : cases) {
    // Cuts the trace to 30 characters, enough to tell the prefixes apart without printing the
    // whole payload.
    SCOPED_TRACE(c.url.substr(0, 30));
    Json e = err("image_import_from_data_url", {{"dataUrl", c.url}});
    EXPECT_EQ(e["tag"], "Invalid");
    EXPECT_EQ(e["message"].get<std::string>().rfind(invalid(c.message), 0), 0u) << e.dump();
  }
}

TEST_F(ImageStore, ImportNeedsAnOpenProjectButReadingAFileDoesNot) {
  set_auto_cutout(false);
  std::string path = write_file("p.png", png(2, 2));
  // The file at path lies outside the project and stays readable after the close.
  ok("file_close");
  EXPECT_EQ(err("image_import", {{"path", path}}), app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_EQ(err("image_import_from_data_url", {{"dataUrl", "data:image/png;base64," + base64_encode(png(2, 2))}}),
            app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_EQ(ok("file_read_as_base64", {{"path", path}}), base64_encode(png(2, 2)));
  // An empty file is a valid read and gives an empty string, not an error.
  EXPECT_EQ(ok("file_read_as_base64", {{"path", write_file("empty.bin", "")}}), "");
  EXPECT_EQ(err("file_read_as_base64", {{"path", file("nothing")}}), "No such file or directory");
  // A directory exists but is not a regular file, so it gets the same refusal as a FIFO.
  EXPECT_EQ(err("file_read_as_base64", {{"path", root().string()}}), "Not a regular file: " + root().string());
  // The open project is checked before the key, so even a key that could not exist gets this error
  // and not false or null.
  EXPECT_EQ(err("image_exists", {{"hash", "x"}}), app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_EQ(err("image_get", {{"hash", "x"}}), app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(ImageStore, EveryImportStartsAJobThatFindsItsOwnWork) {
  // No model here: a photograph that passes the decision reaches the model
  // and reports it missing, once per import of the same bytes.
  std::string bytes = images::testing::png_of_rgb(images::testing::object_on_white(64, 48), 64, 48);
  std::string path = write_file("chair.png", bytes);
  ok("image_import", {{"path", path}});
  // Lets the first job finish before the second import, so the two jobs cannot overlap and each
  // has to report for itself.
  settle();
  ok("image_import", {{"path", path}});
  settle();
  int unavailable = 0;
  for (auto& e : events())
    if (e.event == "cutout:unavailable") {
      ++unavailable;
      EXPECT_EQ(e.payload, Json({{"reason", "model_not_found"}}));
    }
  // The second import adds no row, since the bytes are known, but it must still start a job. A
  // count of 1 would mean that the job hangs on the insert.
  EXPECT_EQ(unavailable, 2);
}

// --- render preference and cut-out choice -------------------------------------

TEST_F(ImageStore, ChoiceOfTheShownCutout) {
  struct Cut {
    std::string method, created_at;
  };
  // Each case builds one original with its cut-outs, applies the preference and then reads back
  // both the chosen cut-out and the summary. A cloud cut-out wins over a newer local one; within
  // one method the later created_at wins. has_cutout says that one is stored, shows_cutout that it
  // is displayed, so the two differ when the original is preferred or a skip reason stands.
  struct Case {
    const char* name;
    std::string preference;  // as set by the command
    std::optional<std::string> skip;
    std::vector<Cut> cuts;
    int shown;  // index into cuts, -1 none
    bool has_cutout, shows_cutout;
    std::string effective;
  } cases[] = {
      {"cloud before a newer local one", "auto", std::nullopt,
       {{"u2net-v1", "2025-05-01T00:00:00+00:00"}, {"cloud-photoroom", "2025-01-01T00:00:00+00:00"}}, 1, true, true,
       "auto"},
      {"the newest of one family", "auto", std::nullopt,
       {{"u2net-v1", "2025-01-01T00:00:00+00:00"}, {"u2net-v1", "2025-02-01T00:00:00+00:00"}}, 1, true, true, "auto"},
      {"original hides every cut-out", "original", std::nullopt,
       {{"u2net-v1", "2025-01-01T00:00:00+00:00"}, {"cloud-photoroom", "2025-01-01T00:00:00+00:00"}}, -1, true, false,
       "original"},
      {"a stored skip reason hides it", "auto", "busy-border", {{"u2net-v1", "2025-01-01T00:00:00+00:00"}}, -1, true,
       false, "auto"},
      {"forcing clears the reason and shows it", "cutout", "busy-border",
       {{"u2net-v1", "2025-01-01T00:00:00+00:00"}}, 0, true, true, "cutout"},
      {"nothing to show", "auto", std::nullopt, {}, -1, false, false, "auto"},
      {"forced without a cut-out", "cutout", std::nullopt, {}, -1, false, false, "cutout"},
  };
  set_auto_cutout(false);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The growing height, 41 for the first case and 47 for the seventh, gives each case an
    // original of its own, so no cut-out from an earlier case is found.
    std::string original = build().image(png(40, 40 + ++n));
    std::vector<std::string> hashes;
    for (size_t i = 0; i < c.cuts.size(); ++i)
      hashes.push_back(build().cutout(original, original + std::to_string(i), c.cuts[i].method, c.cuts[i].created_at));
    // Must come before the preference command, because the forcing case checks that the command
    // clears a reason already stored.
    if (c.skip) build().sql("UPDATE images SET cutout_skip_reason = ?1 WHERE hash = ?2", *c.skip, original);
    ok("image_set_render_preference", {{"hash", original}, {"preference", c.preference}});
    Json shown = ok("image_cutout_for", {{"hash", original}});
    if (c.shown < 0) {
      EXPECT_EQ(shown, nullptr);
    } else {
      EXPECT_EQ(shown.dump(), Json({{"hash", hashes[size_t(c.shown)]}, {"method", c.cuts[size_t(c.shown)].method}}).dump());
    }
    Json info = ok("image_render_info", {{"hash", original}});
    // The reason expected afterwards: choosing "cutout" removes it, any other choice in the table
    // leaves it.
    std::optional<std::string> skip = c.preference == "cutout" ? std::nullopt : c.skip;
    EXPECT_EQ(info.dump(), Json({{"has_cutout", c.has_cutout},
                                 {"preference", c.effective},
                                 {"shows_cutout", c.shows_cutout},
                                 {"skip_reason", skip ? Json(*skip) : Json(nullptr)}})
                               .dump());
  }
  settle();
}

TEST_F(ImageStore, PreferenceTransitionsKeepOrClearTheSkipReason) {
  set_auto_cutout(false);
  std::string h = build().image(png(40, 40));
  build().sql("UPDATE images SET cutout_skip_reason = 'busy-border' WHERE hash = ?1", h);
  // Joins the three columns as preference/forced/reason, so that each step is checked against the
  // complete stored state.
  auto state = [&] {
    return column_of(h, "render_preference") + "/" + column_of(h, "cutout_forced") + "/" +
           column_of(h, "cutout_skip_reason");
  };
  ok("image_set_render_preference", {{"hash", h}, {"preference", "original"}});
  // Showing the original does not erase why the cut-out was skipped, so a later return to "auto"
  // finds the reason again.
  EXPECT_EQ(state(), "original/0/busy-border");
  ok("image_set_render_preference", {{"hash", h}, {"preference", "auto"}});
  EXPECT_EQ(state(), "auto/0/busy-border");
  ok("image_set_render_preference", {{"hash", h}, {"preference", "cutout"}});
  // "cutout" is not stored as a word: the preference becomes "auto", the forced flag is set and
  // the reason is cleared.
  EXPECT_EQ(state(), "auto/1/NULL");
  ok("image_set_render_preference", {{"hash", h}, {"preference", "original"}});
  // Choosing the original drops the forced flag again. The reason stays NULL because the step
  // before removed it for good.
  EXPECT_EQ(state(), "original/0/NULL");
  settle();
  std::vector<std::string> sent;
  for (auto& e : events())
    if (e.event == "image:render-preference-changed") sent.push_back(e.payload["preference"]);
  // The events carry the word given to the command, so the third one says "cutout" although the
  // column says "auto".
  EXPECT_EQ(sent, (std::vector<std::string>{"original", "auto", "cutout", "original"}));

  // The value is matched exactly; nothing changes and nothing is sent.
  take_events();
  for (const char* bad : {"Cutout", "auto ", ""})
    EXPECT_EQ(err("image_set_render_preference", {{"hash", h}, {"preference", bad}}),
              app_error("Invalid", invalid(std::string("render_preference must be 'auto', 'original' or 'cutout', got '") +
                                           bad + "'")));
  EXPECT_EQ(state(), "original/0/NULL");
  EXPECT_TRUE(events().empty());

  // Unknown keys and cut-out rows: no change, the answer and the event all the same.
  std::string cut = build().cutout(h, "cut bytes");
  ok("image_set_render_preference", {{"hash", cut}, {"preference", "original"}});
  // The preference belongs to originals, so the row of a cut-out keeps its default.
  EXPECT_EQ(column_of(cut, "render_preference"), "auto");
  EXPECT_EQ(ok("image_render_info", {{"hash", cut}})["preference"], "auto");
  ok("image_set_render_preference", {{"hash", "unknown"}, {"preference", "auto"}});
  // An unknown key gets the defaults instead of an error.
  EXPECT_EQ(ok("image_render_info", {{"hash", "unknown"}}).dump(),
            R"({"has_cutout":false,"preference":"auto","shows_cutout":false,"skip_reason":null})");
  EXPECT_TRUE(log_rows().empty());

  ok("file_close");
  // The value is wrong as well, yet the missing project is what gets reported: that check comes
  // first.
  EXPECT_EQ(err("image_set_render_preference", {{"hash", h}, {"preference", "Cutout"}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(ImageStore, CutoutRequestsFollowTheSettingAndTheStoredState) {
  std::string plain = build().image(png(40, 40));
  std::string forced = build().image(png(41, 40));
  build().sql("UPDATE images SET cutout_forced = 1 WHERE hash = ?1", forced);
  std::string shown_original = build().image(png(42, 40));
  build().sql("UPDATE images SET render_preference = 'original' WHERE hash = ?1", shown_original);
  std::string skipped = build().image(png(43, 40));
  // The forced flag is set here too, to show that a skip reason outweighs it.
  build().sql("UPDATE images SET cutout_skip_reason = 'mask-too-big', cutout_forced = 1 WHERE hash = ?1", skipped);
  std::string has_local = build().image(png(44, 40));
  std::string local_cut = build().cutout(has_local, "local");
  std::string has_cloud = build().image(png(45, 40));
  build().cutout(has_cloud, "cloud", "cloud-photoroom");
  // The expected answers with the setting on and off. Of the eight rows the forced one alone is
  // accepted when it is off. Preferring the original does not stop a request while it is on, but
  // an existing cut-out or a skip reason does.
  struct Case {
    const char* name;
    std::string hash;
    bool with_auto, without_auto;
  } cases[] = {
      {"auto image", plain, true, false},
      {"forced image", forced, true, true},
      {"shown as original", shown_original, true, false},
      {"skip reason set", skipped, false, false},
      {"has a local cut-out", has_local, false, false},
      {"has a cloud cut-out", has_cloud, false, false},
      {"a cut-out row", local_cut, false, false},
      {"unknown", "0000", false, false},
  };
  // Both rounds use the same rows, so the second holds only if the jobs of the first left the
  // forced image without a cut-out and without a skip reason. With no model installed, they have
  // no cut-out to store.
  for (bool on : {true, false}) {
    set_auto_cutout(on);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? " (auto on)" : " (auto off)"));
      EXPECT_EQ(ok("image_request_cutout", {{"hash", c.hash}}), on ? c.with_auto : c.without_auto);
    }
    // Waits before the setting is rewritten, so no job of one round runs under the setting of the
    // next.
    settle();
  }
}

}  // namespace
}  // namespace mosk
