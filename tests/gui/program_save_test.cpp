// The real program's print preview saved as a person saves it: build/mosk's
// own save dialog answered with the keyboard through the X server, and what
// the page is told of the save (its path, page count and size) held against
// the PDF the program wrote.
#include <gdk/gdkkeysyms.h>

#include <cstdlib>

#include "gui/program_fixture.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GuiProgramSave : public GuiProgram {
 protected:
  // The program started in the folder the saves go to, its preview open.
  void open_preview() {
    fs::create_directories(saves_);
    start_program(saves_);
    ASSERT_TRUE(open_preview_pages(main_, preview_));
  }
  // The preview's page becomes `sheets` A4 sheets, one page each.
  void lay_out(int sheets) {
    ASSERT_EQ(preview_.settled(R"JS((async () => {
      document.head.innerHTML = `<style>@page { size: 210mm 297mm; margin: 0 } html, body { margin: 0 }
        .sheet { width: 210mm; height: 297mm; background: #2060c0 } .sheet:not(:last-child) { break-after: page }</style>`;
      document.body.innerHTML = '<div class="sheet"></div>'.repeat()JS" + std::to_string(sheets) + R"JS();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return document.querySelectorAll('.sheet').length;
    })())JS"),
              Json(sheets));
  }
  // Asks the preview's page to save as the interface does, with the count of
  // pages it laid out; the answer comes into window.__saved.
  void start_save(const std::string& suggested_name, int pages) {
    preview_.send("window.__saved = null; window.__MOSK__.invoke('print_preview_save_pdf', {suggestedName: " +
                  Json(suggested_name).dump() + ", pageCount: " + std::to_string(pages) +
                  "}).then((ok) => { window.__saved = {ok}; }, (err) => { window.__saved = {err}; });");
  }
  // The pointer into the program's save dialog once it shows, so that the
  // keyboard goes to it; whether it showed.
  bool point_at_dialog() {
    std::optional<GdkRectangle> dialog;
    if (!pump_until([&] { return (dialog = x_window_with_role("GtkFileChooserDialog")).has_value(); }, 30s))
      return false;
    pointer_to(dialog->x + dialog->width / 2, dialog->y + 20);
    pump_for(300ms);  // the dialog reads its folder
    return true;
  }
  // Whether the dialog took the name it shows and went.
  bool dialog_gone() {
    return pump_until([&] { return !x_window_with_role("GtkFileChooserDialog"); }, 30s);
  }
  Json saved() {
    Json got;
    EXPECT_TRUE(pump_until([&] {
      got = preview_.evaluate("window.__saved").value_or(Json());
      return !got.is_null();
    }, 60s));
    return got;
  }
  // The page was told of `file`, which holds `pages` pages and the size told.
  void expect_saved(const Json& got, const fs::path& file, int pages) {
    ASSERT_TRUE(got.contains("ok")) << got.dump();
    const Json& ok = got["ok"];
    EXPECT_EQ(ok.value("canceled", true), false) << ok.dump();
    EXPECT_EQ(ok.value("path", ""), file.string()) << ok.dump();
    ASSERT_TRUE(fs::exists(file)) << file;
    int status = 0;
    const std::string info = run_program({"pdfinfo", file.string()}, &status);
    ASSERT_EQ(status, 0) << info;
    const size_t line = info.find("\nPages:");
    ASSERT_NE(line, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + line + 7), pages) << info;
    EXPECT_EQ(ok.value("pageCount", -1), pages) << ok.dump();
    EXPECT_EQ(ok.value("fileSize", std::uintmax_t{0}), fs::file_size(file)) << ok.dump();
  }

  const fs::path saves_ = dir_.path() / "saves";
  InspectedPage main_ = inspect();
  InspectedPage preview_ = inspect();
};

// The name proposed is taken with Return as it stands, a permit case's "/"
// included, into the folder the dialog starts in (the program's working
// folder); a name typed over it is taken as typed.
TEST_F(GuiProgramSave, TheKeyboardAnswersTheProgramsSaveDialogAndThePageIsToldWhatWasWrittenXOnly) {
  if (wayland()) GTEST_SKIP() << "the keyboard is X's";
  ASSERT_NO_FATAL_FAILURE(open_preview());

  ASSERT_NO_FATAL_FAILURE(lay_out(3));
  start_save("Gnr 12/345", 3);
  ASSERT_TRUE(point_at_dialog()) << "no save dialog showed";
  key(GDK_KEY_Return);
  ASSERT_TRUE(dialog_gone()) << "the dialog did not take the name";
  expect_saved(saved(), saves_ / "Gnr 12\u2215345.pdf", 3);

  ASSERT_NO_FATAL_FAILURE(lay_out(5));
  start_save("Sheets", 5);
  ASSERT_TRUE(point_at_dialog()) << "no save dialog showed";
  key_state(GDK_KEY_Control_L, true);
  key(GDK_KEY_a);
  key_state(GDK_KEY_Control_L, false);
  type_text("Five sheets.pdf");
  key(GDK_KEY_Return);
  ASSERT_TRUE(dialog_gone()) << "the dialog did not take the name";
  expect_saved(saved(), saves_ / "Five sheets.pdf", 5);

  EXPECT_TRUE(running());
}

}  // namespace
}  // namespace mosk::testing
