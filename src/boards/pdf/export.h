#pragma once
// Board export: the page the calling window shows, printed to a PDF file by
// the window's webview (platform/pdf_print.h). This is the part that does not
// depend on the webview: the checks of the page size and the destination,
// the hand-over of the job, the wait for its one message and, when the
// engine reports a failure, the look for a complete file written anyway.
//
// The engine writes to a temporary file beside the destination; the file is
// renamed over the destination only when the export succeeds, so a failed
// export leaves an existing PDF as it was and no temporary file behind; a
// print that outlives the wait has its file removed when it ends at last.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdf_print.h"
#include "platform/pdf_print_file.h"
#include "platform/pdf_print_wait.h"

namespace mosk::board_pdf {

// CSS pixels per inch.
inline constexpr double kCssPixelsPerInch = 96.0;

struct ExportRequest {
  std::string path;  // as the interface gave it
  double page_width_px = 0;
  double page_height_px = 0;
  // How long the print may take before the export gives up on it.
  std::chrono::milliseconds wait_limit = platform::kPdfPrintLimit;
};

// Hands the job to the calling window's webview (platform/pdf_print_file.h).
using StartPrint = platform::StartPdfPrint;
// Waits before the next check; the command sleeps, tests move a clock.
using Sleep = platform::PdfGraceSleep;

// Runs one export. None on success, else the failure text the interface
// shows ("Invalid page dimensions (0×794 px)", "Destination directory does
// not exist: /x", ...).
std::optional<std::string> export_pdf(const ExportRequest& request, const StartPrint& start, const Sleep& sleep);

}  // namespace mosk::board_pdf
