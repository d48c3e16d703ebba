// Printing the preview window to bytes and saving them, with the headless
// shell's printer standing in for the webview and a clock for the checks
// after a reported failure.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf_print_wait.h"
#include "print_preview/pdf_info.h"
#include "print_preview/render.h"
#include "print_preview/save.h"
#include "support/harness.h"
#include "util/files.h"

namespace mosk::print_preview {
namespace {

namespace fs = std::filesystem;
using platform::PdfPrintJob;

// A small file with the trailer, /Size, /Root and startxref that append_info_update needs. It has
// no /Info, so an updated copy carries over no old entries.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";

// Runs render_preview_pdf against a scripted printer. SetUp opens the preview window and installs
// a printer that records the label, stores the job and hands it to `engine`, which a test replaces
// to play a success, a failure or a lost job. The waits between checks go to `on_check` instead of
// the clock, so a test can change the file at a chosen check.
class PreviewPdfTest : public testing::HarnessTest {
 protected:
  void SetUp() override {
    shell().open_window("print-preview");
    shell().set_pdf_printer([this](std::string_view label, PdfPrintJob job) {
      labels.emplace_back(label);
      // The job moves into the fixture so that its sender outlives this callback. Letting it go
      // out of scope here could look like a dropped channel to the waiting side.
      jobs.push_back(std::move(job));
      engine(jobs.back());
    });
  }
  // What the webview does with a job.
  std::function<void(PdfPrintJob&)> engine = [](PdfPrintJob& job) {
    // The file must be there before the job is reported as finished, since the reader takes it
    // from then on. An empty optional means the print had no error.
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
  };
  // Runs at each wait with the number of that check, counted from 1 by `checks`.
  std::function<void(int check)> on_check = [](int) {};
  std::vector<PdfPrintJob> jobs;
  std::vector<std::string> labels;
  int checks = 0;

  // The pause function returns at once after counting, so even the cases that use up their checks
  // take no real waiting time.
  RenderWait wait() {
    return {[this](std::chrono::milliseconds) { on_check(++checks); }, std::chrono::milliseconds(2000)};
  }
  // Clearing the stored jobs afterwards destroys their senders, so one render leaves nothing
  // behind for the next.
  Expected<std::string> render(PageSize page = {}) {
    auto out = render_preview_pdf(shell(), page, wait());
    jobs.clear();
    return out;
  }
  // Names of the temporary print files still in the folder. The tests expect none after success
  // and after failure alike.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp_dir()))
      if (e.path().filename().string().starts_with("mosk_preview_")) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(PreviewPdfTest, PageSizeDefaultsAndTheTemporaryFile) {
  auto out = render();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, kPdf);
  EXPECT_EQ(labels, (std::vector<std::string>{"print-preview"}));
  EXPECT_TRUE(leftovers().empty());

  std::vector<std::pair<double, double>> sizes;
  std::vector<fs::path> paths;
  engine = [&](PdfPrintJob& job) {
    sizes.emplace_back(job.page_width_in, job.page_height_in);
    paths.push_back(job.path);
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
  };
  ASSERT_TRUE(render());
  ASSERT_TRUE(render({11.6929, std::nullopt}));
  ASSERT_TRUE(render({11.6929, 8.2677}));
  // Each missing side is filled in on its own, without regard to the other. A width of 11.6929
  // with no height therefore gives a square page rather than a turned A4.
  EXPECT_EQ(sizes, (std::vector<std::pair<double, double>>{{8.2677, 11.6929}, {11.6929, 11.6929}, {11.6929, 8.2677}}));
  for (const auto& p : paths) {
    EXPECT_EQ(p.parent_path(), temp_dir());
    const std::string name = p.filename().string();
    // 13 is the length of "mosk_preview_" and 4 that of ".pdf", which leaves 36 characters for the
    // part that makes each name different.
    EXPECT_TRUE(name.starts_with("mosk_preview_") && name.ends_with(".pdf") && name.size() == 13 + 36 + 4) << name;
  }
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PreviewPdfTest, ReportedFailureThenAStablePdfIsTaken) {
  engine = [](PdfPrintJob& job) { job.sender.finished("PDF generation failed (engine returned false)"); };
  fs::path path;
  // The file appears at check 3 but is taken at check 4, because one sight of it cannot show that
  // writing has ended. The next check has to find it unchanged.
  on_check = [&](int check) {
    if (check == 3) write_file_bytes(path, kPdf);
  };
  engine = [&](PdfPrintJob& job) {
    // The path is known only once the print starts. `on_check` holds `path` by reference and so
    // sees it by the time the checks begin.
    path = job.path;
    job.sender.finished("PDF generation failed (engine returned false)");
  };
  auto out = render();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, kPdf);
  EXPECT_EQ(checks, 4);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PreviewPdfTest, ReportedFailureWithoutAWholeFileAnswersTheText) {
  const std::string text = "PDF generation failed (engine returned false)";
  struct Case {
    std::string name;
    std::optional<std::string> written;
  };
  // The cut case keeps the first 40 bytes, which stop inside "endobj", long before "%%EOF". Such a
  // file stays the same from check to check, so being stable is not enough: it must also have its
  // end.
  for (const Case& c : std::vector<Case>{{"no file", std::nullopt}, {"empty", ""}, {"cut", kPdf.substr(0, 40)}}) {
    // The counter belongs to the fixture and runs on across renders, so each case starts it again
    // before expecting exactly 100.
    checks = 0;
    engine = [&](PdfPrintJob& job) {
      if (c.written) write_file_bytes(job.path, *c.written);
      job.sender.finished(text);
    };
    auto out = render();
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), text) << c.name;
    EXPECT_EQ(checks, 100) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

TEST_F(PreviewPdfTest, FailuresWithoutAPrint) {
  // Assigning a sender from an unrelated channel destroys the job's own sender without a report,
  // which the waiting side sees as a drop.
  engine = [](PdfPrintJob& job) { job.sender = platform::PdfPrintReceiver::open().second; };  // the job is dropped
  auto out = render_preview_pdf(shell(), {}, wait());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "PDF export channel dropped");

  engine = [](PdfPrintJob& job) { job.sender.setup_failed("CreatePrintSettings() failed"); };
  out = render();
  EXPECT_EQ(out.error(), "CreatePrintSettings() failed");

  shell().request_close("print-preview");
  // Earlier renders in this test recorded labels. Clearing them lets the empty list below prove
  // that no print was started for the closed window.
  labels.clear();
  out = render();
  EXPECT_EQ(out.error(), "print-preview window is not open");
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(leftovers().empty());
}

// Adds a scripted save dialog to the scripted printer. `answer` is what the user picks, and while
// it is empty the dialog counts as canceled.
class PreviewSaveTest : public PreviewPdfTest {
 protected:
  std::vector<platform::SaveDialog> dialogs;
  std::optional<platform::DialogPick> answer;
  void SetUp() override {
    // The base SetUp must run too, since it opens the window and installs the printer that a save
    // depends on.
    PreviewPdfTest::SetUp();
    shell().set_save_picker([this](const platform::SaveDialog& d) {
      dialogs.push_back(d);
      return answer;
    });
  }
  Expected<PdfSaveOutcome> save(SaveRequest request) { return save_preview_pdf(shell(), request, wait()); }
};

TEST_F(PreviewSaveTest, ProposedNameAndCancel) {
  EXPECT_EQ(proposed_file_name("Kitchen"), "Kitchen.pdf");
  // The extension is recognized without regard to case, so no second ".pdf" is added.
  EXPECT_EQ(proposed_file_name("Kitchen.PDF"), "Kitchen.PDF");
  auto out = save({.suggested_name = "Kitchen", .page_count = 7});
  ASSERT_TRUE(out);
  // A canceled save answers null for the page count too, although the request carried 7.
  EXPECT_EQ(outcome_json(*out).dump(), R"({"canceled":true,"path":null,"pageCount":null,"fileSize":null})");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].default_path, fs::path("Kitchen.pdf"));
  EXPECT_EQ(dialogs[0].filters, (std::vector<platform::FileFilter>{{"PDF files", {"pdf"}}}));
  EXPECT_TRUE(labels.empty());  // no print
}

// The dialog is the calling window's own, and still has no title and no
// starting folder of ours: only the proposed name.
TEST_F(PreviewSaveTest, TheDialogBelongsToTheWindowThatAsked) {
  for (const std::string window : {"print-preview", "main"}) {
    dialogs.clear();
    // This goes through the command instead of calling save_preview_pdf, because the command is
    // what knows the calling window. The fixture's own `answer` is still empty, so the dialog
    // cancels.
    const auto answer = call("print_preview_save_pdf", {{"suggestedName", "Kitchen"}}, window);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.dump(), R"({"canceled":true,"path":null,"pageCount":null,"fileSize":null})");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].parent, window);
    EXPECT_EQ(dialogs[0].title, "");
    EXPECT_EQ(dialogs[0].default_path, fs::path("Kitchen.pdf"));
    EXPECT_EQ(dialogs[0].filters, (std::vector<platform::FileFilter>{{"PDF files", {"pdf"}}}));
  }
}

TEST_F(PreviewSaveTest, SavesThePrintedBytesWithOrWithoutInformation) {
  const fs::path target = root() / "Kitchen.pdf";
  answer = target;
  // With no information field in the request, the printed bytes are written unchanged. The page
  // count is handed through from the request, not read from the PDF.
  auto out = save({.suggested_name = "Kitchen", .page_count = 7});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (PdfSaveOutcome{false, path_text(target), 7, kPdf.size()}));
  EXPECT_EQ(read_file(target), kPdf);

  // A keywords field that is present but empty still asks for the update, and the two fields left
  // out are then written as empty texts.
  out = save({.suggested_name = "Kitchen", .keywords = ""});
  ASSERT_TRUE(out) << out.error();
  const auto updated = pdf_info::append_info_update(kPdf, {"", "", ""});
  ASSERT_TRUE(updated);
  EXPECT_EQ(read_file(target), *updated);
  EXPECT_EQ(out->file_size, updated->size());

  // A file URL from the dialog.
  answer = platform::DialogUrl{"file://" + (root() / "From%20Url.pdf").string()};
  // "%20" in the URL has to be decoded to a blank for the file to be found under this name.
  ASSERT_TRUE(save({.suggested_name = "x"}));
  EXPECT_EQ(read_file(root() / "From Url.pdf"), kPdf);
  answer = platform::DialogUrl{"https://example.invalid/a.pdf"};
  EXPECT_EQ(save({.suggested_name = "x"}).error(), "cannot convert dialog URL to a filesystem path");
}

TEST_F(PreviewSaveTest, WindowClosedDuringTheDialogWritesNothing) {
  const fs::path target = root() / "Closed.pdf";
  shell().set_save_picker([&](const platform::SaveDialog&) -> std::optional<platform::DialogPick> {
    // Closing the window while the dialog is open shows that the window is looked at again after
    // the pick, before anything is written to the chosen path.
    shell().request_close("print-preview");
    return target;
  });
  auto out = save({.suggested_name = "Closed"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "print-preview window is not open");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(PreviewSaveTest, AFailedWriteKeepsTheOldFile) {
  const fs::path folder = root() / "out";
  fs::create_directory(folder);
  const fs::path target = folder / "Old.pdf";
  write_file_bytes(target, "old bytes");
  answer = target;
  // Files may grow to the printed size only: the print fits, the updated
  // bytes fail to be written as on a full disk.
  struct rlimit before {};
  ::getrlimit(RLIMIT_FSIZE, &before);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
  // with an error that the code can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Just the soft limit is lowered, so it can be raised again afterwards. The printed file fits
  // exactly, and the longer updated bytes do not.
  small.rlim_cur = kPdf.size();
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto out = save({.suggested_name = "Old", .keywords = ""});
  ::setrlimit(RLIMIT_FSIZE, &before);
  // The limit and the signal handling are put back before the first ASSERT, which would return
  // early and leave them set for later tests.
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("failed to write PDF to " + path_text(target) + ": ")) << out.error();
  EXPECT_EQ(read_file(target), "old bytes");
  // One entry in the folder means that no partly written file was left beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PreviewSaveTest, DialogFailure) {
  // An exception from the picker must come back as an error value with its text, not escape from
  // the save.
  shell().set_save_picker([](const platform::SaveDialog&) -> std::optional<platform::DialogPick> {
    throw std::runtime_error("no portal");
  });
  EXPECT_EQ(save({.suggested_name = "x"}).error(), "save dialog task failed: no portal");
}

}  // namespace
}  // namespace mosk::print_preview
