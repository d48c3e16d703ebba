#pragma once
// The print preview window's page printed to PDF bytes: the print goes into
// a temporary file "mosk_preview_<uuid>.pdf" in the shell's temporary
// folder, is waited for (bounded), read back and removed. Whichever window
// asks, the preview window's current page is what is printed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdf_print_file.h"
#include "platform/shell.h"
#include "util/expected.h"

namespace mosk::print_preview {

inline constexpr std::string_view kWindowLabel = "print-preview";
inline constexpr std::string_view kWindowNotOpen = "print-preview window is not open";
inline constexpr std::string_view kTempPrefix = "mosk_preview_";
// A4 portrait, for each side the caller leaves out.
inline constexpr double kDefaultPageWidthIn = 8.2677;
inline constexpr double kDefaultPageHeightIn = 11.6929;

struct PageSize {
  std::optional<double> width_in;
  std::optional<double> height_in;
};

// How a render waits; commands use the defaults, tests shorten them.
struct RenderWait {
  platform::PdfGraceSleep sleep;
  std::chrono::milliseconds limit = platform::kPdfPrintLimit;
};
RenderWait default_render_wait();

// The printed bytes, or the failure text: kWindowNotOpen (nothing printed),
// the shell's or the engine's text, "PDF export channel dropped", "PDF
// export timed out", "failed to read generated PDF: ...". No temporary file
// is left behind either way.
Expected<std::string> render_preview_pdf(platform::Shell& shell, const PageSize& page, const RenderWait& wait);

}  // namespace mosk::print_preview
