#pragma once
// One print job into one file, waited for: the job handed to a window's
// webview, the bounded wait for its one message and, when the engine
// reports a failure, the look for a complete file written anyway. Board
// export and the print preview print through this; each decides what to do
// with the file it gets.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdf_print.h"
#include "platform/pdf_print_wait.h"

namespace mosk::platform {

// The look for a file after an engine failure: checks and their spacing.
inline constexpr int kPdfGraceChecks = 100;
inline constexpr std::chrono::milliseconds kPdfGraceInterval{150};

// Hands the job to a window's webview; throws std::runtime_error with the
// shell's text when the webview cannot be reached.
using StartPdfPrint = std::function<void(PdfPrintJob)>;
// Waits before the next check; commands sleep, tests move a clock.
using PdfGraceSleep = std::function<void(std::chrono::milliseconds)>;

struct PdfFilePrint {
  std::filesystem::path file;  // where the engine writes
  double page_width_in = 0;
  double page_height_in = 0;
  std::chrono::milliseconds wait_limit = kPdfPrintLimit;
  std::string log_tag;  // names the command in the log
};

// Prints into `print.file`. None when the file holds the print: the engine
// reported success, or it reported a failure and a complete PDF of a stable
// non-zero size turned up within the checks. Otherwise the failure text
// (the shell's, the step's, the engine's, or the wait's), and the file is
// gone; a print that outlives the wait has its file removed when it ends.
std::optional<std::string> print_pdf_into_file(const PdfFilePrint& print, const StartPdfPrint& start,
                                               const PdfGraceSleep& sleep);

// Whether the bytes look like a whole PDF: "%PDF-" first and "%%EOF" last
// (line ends and blanks after it allowed).
bool is_complete_pdf(std::string_view bytes);

}  // namespace mosk::platform
