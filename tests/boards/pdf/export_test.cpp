/*
 * Exercises PDF export from the page and path checks, through printing to a temporary file beside
 * the target, to replacing the target. The fixture passes the export two callbacks: one stores the
 * print job and hands it to a replaceable engine, the other counts the waits instead of sleeping.
 * A job's sender carries the outcome back, so how long a sender is kept decides whether the export
 * sees an answer, a dropped channel or a timeout. Further tests drive the wait and the
 * completeness check directly, and then the command through the shell, where the print limit is
 * shared by the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "boards/pdf/export.h"
#include "platform/pdf_print_file.h"
#include "support/harness.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;
using board_pdf::ExportRequest;
using platform::PdfPrintJob;

// It has the %PDF- header and ends in %%EOF plus a line break, which is what the completeness
// check asks for.
const std::string kPdf = "%PDF-1.7\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";

// A missing file turns into a marker text, so a comparison fails with a readable message.
std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }

// A webview stand-in and a clock: what the engine does with each job, and
// what happens at each check while the export looks for a file.
class BoardExport : public ::testing::Test {
 protected:
  // The file is written before the success is reported, because the export takes a success at once
  // without waiting for the file.
  std::function<void(PdfPrintJob&)> engine = [](PdfPrintJob& job) {
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
  };
  // Called from within the wait callback with a number counting from 1, so a test can change the
  // file between two checks.
  std::function<void(int check)> on_check = [](int) {};
  std::vector<PdfPrintJob> jobs;  // kept: their senders stay open
  int checks = 0;
  std::chrono::milliseconds waited{0};

  // Starts at the normal limit; a test that wants a timeout shortens it, since that wait runs in
  // real time.
  std::chrono::milliseconds limit = platform::kPdfPrintLimit;

  // Returns nothing on success and the error text otherwise. The default size of 1152 by 768 px
  // makes 12 by 8 inches at 96 px per inch.
  std::optional<std::string> run(const std::string& path, double w = 1152, double h = 768) {
    auto start = [&](PdfPrintJob job) {
      // The job is stored before the engine sees it, and the engine gets the stored one by
      // reference. If it died with this callback, its sender would go too and the export would
      // report a dropped channel.
      jobs.push_back(std::move(job));
      engine(jobs.back());
    };
    auto sleep = [&](std::chrono::milliseconds ms) {
      // Only the requested time is added up, so the long search for a file passes without real
      // delay.
      waited += ms;
      on_check(++checks);
    };
    auto out = board_pdf::export_pdf(ExportRequest{path, w, h, limit}, start, sleep);
    // The senders are released only now, after the export has given its result.
    jobs.clear();
    return out;
  }
  // The folder holds only these names.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir{"board-pdf"};
};

TEST_F(BoardExport, PageSizeAndDestinationChecks) {
  // A folder under the target's name gets past the check of the parent directory and fails at the
  // later check that the existing target can be overwritten.
  fs::create_directory(dir.path() / "folder.pdf");
  struct Case {
    std::string path;
    double w, h;
    std::string want;
  };
  const std::string d = dir.path().string();
  // Sizes appear in the message without padding zeros, as 0 and 1122.5. The two bare names have no
  // parent part, so their message ends right after the colon.
  const std::vector<Case> cases = {
      {d + "/a.pdf", 0, 794, "Invalid page dimensions (0\u00D7794 px)"},
      {d + "/a.pdf", 1122.5, -1, "Invalid page dimensions (1122.5\u00D7-1 px)"},
      {d + "/missing/a.pdf", 1123, 794, "Destination directory does not exist: " + d + "/missing"},
      {"a.pdf", 1123, 794, "Destination directory does not exist: "},
      // A backslash is part of a Linux file name, not a separator.
      {"\\tmp\\a.pdf", 1123, 794, "Destination directory does not exist: "},
      {d + "/folder.pdf", 1123, 794, "Cannot overwrite existing PDF (is it open in a viewer?): Is a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.path, c.w, c.h), c.want) << c.path;
  // No job was started, so these checks all come before the print.
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(names(), std::vector<std::string>{"folder.pdf"});
}

TEST_F(BoardExport, PrintsBesideTheTargetAndReplacesItOnSuccess) {
  const fs::path target = dir.path() / "board.pdf";
  write_file_bytes(target, "old pdf");
  std::optional<PdfPrintJob> seen;
  engine = [&](PdfPrintJob& job) {
    // The copy holds the sender as well as the path and sizes, so they can be examined after run
    // has cleared its jobs.
    seen = PdfPrintJob{job.sender, job.path, job.page_width_in, job.page_height_in};
    EXPECT_EQ(read(target), "old pdf");  // nothing replaced before the print
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
  };
  // Blanks around the path are trimmed, including a no-break space in front and a line break at
  // the end.
  EXPECT_EQ(run(" \u00A0" + target.string() + " \n"), std::nullopt);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->path.parent_path(), dir.path());
  EXPECT_NE(seen->path, target);
  // Pixels are converted at 96 per inch: 1152 / 96 = 12 and 768 / 96 = 8.
  EXPECT_DOUBLE_EQ(seen->page_width_in, 12.0);
  EXPECT_DOUBLE_EQ(seen->page_height_in, 8.0);
  EXPECT_EQ(read(target), kPdf);
  EXPECT_EQ(names(), std::vector<std::string>{"board.pdf"});
  EXPECT_EQ(checks, 0);  // success is taken at once

  // A link at the target is replaced itself, never followed.
  engine = [](PdfPrintJob& job) {
    // The engine is replaced because the one above would still expect "old pdf" at the target.
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
  };
  const fs::path elsewhere = dir.path() / "elsewhere.pdf";
  write_file_bytes(elsewhere, "keep");
  fs::remove(target);
  fs::create_symlink(elsewhere, target);
  EXPECT_EQ(run(target.string()), std::nullopt);
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read(elsewhere), "keep");
}

TEST_F(BoardExport, FailuresLeaveTheOldFileAlone) {
  const fs::path target = dir.path() / "board.pdf";
  write_file_bytes(target, "old pdf");
  struct Case {
    std::string what;
    std::function<void(PdfPrintJob&)> engine;
    std::string want;
  };
  // The first three failures end the export at once. The last two are reported by the engine
  // itself, and then the export still looks for a file that may have been written. In "dropped",
  // swapping in another channel's sender destroys the job's own.
  const std::vector<Case> cases = {
      {"setup", [](PdfPrintJob& j) { j.sender.setup_failed("SetPageWidth: HRESULT 0x80070057"); },
       "SetPageWidth: HRESULT 0x80070057"},
      {"dropped", [](PdfPrintJob& j) { j.sender = platform::PdfPrintReceiver::open().second; },
       "PDF export channel dropped"},
      {"unreachable", [](PdfPrintJob&) { throw std::runtime_error("window is gone"); }, "window is gone"},
      {"engine, no file", [](PdfPrintJob& j) { j.sender.finished("PDF generation failed (WebView2 returned false)"); },
       "PDF generation failed (WebView2 returned false)"},
      {"engine, file cut short",
       [](PdfPrintJob& j) {
         // This has the header but no %%EOF, so it stays incomplete however often it is checked,
         // and the engine's error is returned.
         write_file_bytes(j.path, "%PDF-1.7\n1 0 obj");
         j.sender.finished("PDF generation error: HRESULT 0x80004005");
       },
       "PDF generation error: HRESULT 0x80004005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine = c.engine;
    checks = 0;
    EXPECT_EQ(run(target.string()), c.want);
    EXPECT_EQ(read(target), "old pdf");
    EXPECT_EQ(names(), std::vector<std::string>{"board.pdf"});
  }
  // The count is reset before each case, so this is the figure of the last one, the file cut
  // short.
  EXPECT_EQ(checks, 100);  // the last two looked for a file 100 times, 15 s
}

TEST_F(BoardExport, AFileWrittenDespiteAnEngineFailureIsTakenOnceStable) {
  const fs::path target = dir.path() / "board.pdf";
  fs::path printed;
  // The path is saved so that on_check can write the file after the engine has already reported
  // its failure.
  engine = [&](PdfPrintJob& job) {
    printed = job.path;
    job.sender.finished("PDF generation error: HRESULT 0x80004005");
  };
  // Check 1: nothing; 2-3: growing; 4: complete; 5: the same size again.
  on_check = [&](int check) {
    if (check == 2) write_file_bytes(printed, "%PDF-1.7\n");
    if (check == 3) write_file_bytes(printed, kPdf.substr(0, 20));
    if (check == 4) write_file_bytes(printed, kPdf);
  };
  EXPECT_EQ(run(target.string()), std::nullopt);
  EXPECT_EQ(checks, 5);
  // Each wait is 150 ms, so five checks make 750 ms. The fourth check first sees a complete file,
  // and the fifth accepts it because its size has not changed.
  EXPECT_EQ(waited, std::chrono::milliseconds(750));
  EXPECT_EQ(read(target), kPdf);
  EXPECT_EQ(names(), std::vector<std::string>{"board.pdf"});
}

// A print whose engine never answers: the export gives up after its limit,
// the old file stays, and the temporary file goes. When the engine still
// writes and finishes afterwards, what it wrote is removed.
TEST_F(BoardExport, ASilentPrintTimesOutAndLeavesNoTemporaryFile) {
  const fs::path target = dir.path() / "board.pdf";
  write_file_bytes(target, "old pdf");
  // This time really passes, as the wait for the engine does not go through the counted callback.
  limit = std::chrono::milliseconds(50);
  std::optional<PdfPrintJob> silent;
  engine = [&](PdfPrintJob& job) {
    write_file_bytes(job.path, "%PDF-1.7\n");  // begun, never finished
    // The copied sender keeps the channel open beyond run. Without it, clearing the jobs would end
    // the print before the late write below.
    silent = PdfPrintJob{job.sender, job.path, job.page_width_in, job.page_height_in};
  };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(target.string()), "PDF export timed out");
  EXPECT_GE(std::chrono::steady_clock::now() - started, limit);
  EXPECT_EQ(read(target), "old pdf");
  EXPECT_EQ(names(), std::vector<std::string>{"board.pdf"});
  // A timeout does not start the search for a file, even though one had been begun.
  EXPECT_EQ(checks, 0);

  ASSERT_TRUE(silent);
  const fs::path written = silent->path;
  write_file_bytes(written, kPdf);
  silent->sender.finished(std::nullopt);  // the job ends at last: the late clean-up runs
  silent.reset();
  // The late clean-up may run a moment after the answer is sent, so its effect is polled for, with
  // 10 seconds as the ceiling.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(written) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(names(), std::vector<std::string>{"board.pdf"});
  EXPECT_EQ(read(target), "old pdf");

  // The next export is a fresh job and succeeds.
  engine = [](PdfPrintJob& job) {
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
    job.sender.finished("late");  // only the first message counts
  };
  EXPECT_EQ(run(target.string()), std::nullopt);
  EXPECT_EQ(read(target), kPdf);
}

TEST(PdfPrintWait, EndsWithTheMessageTheDropOrTheLimit) {
  using namespace std::chrono_literals;
  using platform::PdfPrintMessage;
  using platform::PdfPrintReceiver;
  // Atomic because the late callback may run on a thread other than the one that reads the count.
  std::atomic<int> late_runs{0};
  auto late = [&] { ++late_runs; };
  {
    auto [receiver, sender] = PdfPrintReceiver::open();
    sender.setup_failed("step");
    // The second message must not replace the first: the wait has to return "step".
    sender.finished(std::nullopt);
    auto got = platform::wait_for_print(receiver, 10s, late);
    ASSERT_TRUE(std::holds_alternative<PdfPrintMessage>(got));
    EXPECT_EQ(std::get<PdfPrintMessage>(got), (PdfPrintMessage{PdfPrintMessage::Kind::SetupFailed, "step"}));
  }
  {
    // Moving the sender into an inner block destroys it there, which closes the channel without
    // any message.
    auto [receiver, sender] = PdfPrintReceiver::open();
    { auto gone = std::move(sender); }
    EXPECT_EQ(std::get<std::string>(platform::wait_for_print(receiver, 10s, late)), "PDF export channel dropped");
  }
  {
    auto [receiver, sender] = PdfPrintReceiver::open();
    // The thread works on its own copy while the original stays alive in this scope, so only the
    // message can end the wait, not a drop.
    std::thread answer([s = sender]() mutable {
      std::this_thread::sleep_for(20ms);
      s.finished(std::nullopt);
    });
    auto got = platform::wait_for_print(receiver, 10s, late);  // answered long before the limit
    answer.join();
    EXPECT_TRUE(std::holds_alternative<PdfPrintMessage>(got));
  }
  // None of the three waits above ran into its limit, so the late callback was not used.
  EXPECT_EQ(late_runs, 0);
  {
    auto [receiver, sender] = PdfPrintReceiver::open();
    EXPECT_EQ(std::get<std::string>(platform::wait_for_print(receiver, 20ms, late)), "PDF export timed out");
    EXPECT_EQ(late_runs, 0);  // the job has not ended yet
    // The answer comes after the wait has given up. It no longer changes the result, but it ends
    // the job and sets off the late callback once.
    sender.finished(std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (late_runs == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(late_runs, 1);
  }
}

TEST(BoardExportPdfCheck, CompleteFiles) {
  // Both ends count: the text must start with the PDF header and finish with %%EOF, after which a
  // line break is allowed.
  EXPECT_TRUE(platform::is_complete_pdf("%PDF-1.4 ... %%EOF"));
  EXPECT_TRUE(platform::is_complete_pdf("%PDF-1.4 ... %%EOF\r\n"));
  EXPECT_FALSE(platform::is_complete_pdf("%PDF-1.4 ... %%EO"));
  EXPECT_FALSE(platform::is_complete_pdf("<html>%%EOF"));
  EXPECT_FALSE(platform::is_complete_pdf(""));
}

class BoardExportCommand : public HarnessTest {};

TEST_F(BoardExportCommand, AnswersAsBareTexts) {
  const std::string target = file("out.pdf");
  const Json args = {{"path", target}, {"pageWidthPx", 1123}, {"pageHeightPx", 794}};
  // The headless shell has no webview: the interface falls back to printing.
  EXPECT_EQ(err("board_export_pdf", args), "native-pdf-unsupported");
  // The page size is checked before the lack of a webview is noticed, so a bad size gets its own
  // message even in this shell.
  EXPECT_EQ(err("board_export_pdf", {{"path", target}, {"pageWidthPx", 0}, {"pageHeightPx", 794}}),
            "Invalid page dimensions (0\u00D7794 px)");

  std::string window;
  shell().set_pdf_printer([&](std::string_view label, PdfPrintJob job) {
    window = label;
    write_file_bytes(job.path, kPdf);
    job.sender.finished(std::nullopt);
  });
  shell().open_window("print-preview");
  // The command is called from a named window, and that window's label is what the printer
  // receives. Success is answered with null.
  EXPECT_EQ(call("board_export_pdf", args, "print-preview").value, nullptr);
  EXPECT_EQ(window, "print-preview");
  EXPECT_EQ(read(target), kPdf);

  // The process's limit reaches the wait.
  platform::set_pdf_print_limit(std::chrono::milliseconds(30));
  // Holding the jobs keeps their senders open; otherwise the wait would end with a dropped channel
  // before the 30 ms are up.
  std::vector<PdfPrintJob> held;
  shell().set_pdf_printer([&](std::string_view, PdfPrintJob job) { held.push_back(std::move(job)); });
  EXPECT_EQ(call("board_export_pdf", args, "print-preview").value, "PDF export timed out");
  // The limit belongs to the whole process, so it is put back to keep later tests from running
  // with 30 ms.
  platform::set_pdf_print_limit(platform::kPdfPrintLimit);
  EXPECT_EQ(read(target), kPdf);
}

}  // namespace
}  // namespace mosk::testing
