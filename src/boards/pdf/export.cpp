/*
 * Turns the page size into inches, checks it and the destination, prints to a temporary file and
 * moves that into place. The checks run before any print starts, and the first failure text ends
 * the export. The destination itself is not touched until put_in_place, after the print has
 * succeeded.
 */
#include "boards/pdf/export.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "util/files.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::board_pdf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOverwriteFailed = "Cannot overwrite existing PDF (is it open in a viewer?): ";

// Moves the printed file over the destination (a file or a link there is
// replaced, never followed).
std::optional<std::string> put_in_place(const fs::path& printed, const fs::path& target) {
  std::error_code ec;
  fs::rename(printed, target, ec);
  if (!ec) return std::nullopt;
  // A second error code keeps the rename's reason in `ec` for the message; a removal that fails is
  // not reported.
  std::error_code ignored;
  fs::remove(printed, ignored);
  return std::string(kOverwriteFailed) + ec.message();
}

}  // namespace

std::optional<std::string> export_pdf(const ExportRequest& request, const StartPrint& start, const Sleep& sleep) {
  // At 96 pixels per inch, a 794 px wide page becomes about 8.27 in.
  const double width_in = request.page_width_px / kCssPixelsPerInch;
  const double height_in = request.page_height_px / kCssPixelsPerInch;
  // Written as !(x > 0) so that NaN, which fails every comparison, is refused along with zero and
  // negative sizes.
  if (!(width_in > 0) || !(height_in > 0))
    return "Invalid page dimensions (" + format_float_display(request.page_width_px) + "\u00D7" +
           format_float_display(request.page_height_px) + " px)";

  const fs::path target(std::string(trim(request.path)));
  const fs::path parent = target.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent path, which is no directory, so it is refused here too.
  if (!fs::is_directory(parent, ec)) return "Destination directory does not exist: " + parent.string();

  // Only a file or a link at the destination is replaced; a folder (or
  // anything else) stays and the export stops before printing.
  const auto existing = fs::symlink_status(target, ec);
  // The status is that of the link itself, so a link to a folder counts as a link and may be
  // replaced. Nothing at the destination passes as well.
  if (fs::exists(existing) && !fs::is_regular_file(existing) && !fs::is_symlink(existing)) {
    const auto code = fs::is_directory(existing) ? std::errc::is_a_directory : std::errc::file_exists;
    return std::string(kOverwriteFailed) + std::make_error_code(code).message();
  }

  // Being in the same folder keeps the later rename within one file system.
  const fs::path printed = temp_name_beside(target);
  const platform::PdfFilePrint print{.file = printed,
                                     .page_width_in = width_in,
                                     .page_height_in = height_in,
                                     .wait_limit = request.wait_limit,
                                     .log_tag = "board_export_pdf"};
  if (auto failure = platform::print_pdf_into_file(print, start, sleep)) return failure;
  return put_in_place(printed, target);
}

}  // namespace mosk::board_pdf
