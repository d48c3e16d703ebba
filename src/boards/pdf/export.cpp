#include "boards/pdf/export.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <variant>

#include "util/files.h"
#include "util/log.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::board_pdf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOverwriteFailed = "Cannot overwrite existing PDF (is it open in a viewer?): ";

// Reads the first and last few bytes of a file: enough to tell a PDF that was
// written to its end from one still being written or cut short.
bool file_is_complete_pdf(const fs::path& path, uintmax_t size) {
  constexpr uintmax_t kEdge = 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (size <= 2 * kEdge) {
    std::string all(static_cast<size_t>(size), '\0');
    in.read(all.data(), static_cast<std::streamsize>(all.size()));
    return in.gcount() == static_cast<std::streamsize>(all.size()) && is_complete_pdf(all);
  }
  std::string head(5, '\0'), tail(static_cast<size_t>(kEdge), '\0');
  in.read(head.data(), 5);
  in.seekg(static_cast<std::streamoff>(size - kEdge));
  in.read(tail.data(), static_cast<std::streamsize>(kEdge));
  if (!in) return false;
  return is_complete_pdf(head + "\n" + tail);
}

// Moves the printed file over the destination (a file or a link there is
// replaced, never followed).
std::optional<std::string> put_in_place(const fs::path& printed, const fs::path& target) {
  std::error_code ec;
  fs::rename(printed, target, ec);
  if (!ec) return std::nullopt;
  std::error_code ignored;
  fs::remove(printed, ignored);
  return std::string(kOverwriteFailed) + ec.message();
}

}  // namespace

bool is_complete_pdf(std::string_view bytes) {
  if (!bytes.starts_with("%PDF-")) return false;
  size_t end = bytes.find_last_not_of(" \t\r\n\f");
  if (end == std::string_view::npos) return false;
  return bytes.substr(0, end + 1).ends_with("%%EOF");
}

std::optional<std::string> export_pdf(const ExportRequest& request, const StartPrint& start, const Sleep& sleep) {
  const double width_in = request.page_width_px / kCssPixelsPerInch;
  const double height_in = request.page_height_px / kCssPixelsPerInch;
  if (!(width_in > 0) || !(height_in > 0))
    return "Invalid page dimensions (" + format_float_display(request.page_width_px) + "\u00D7" +
           format_float_display(request.page_height_px) + " px)";

  const fs::path target(std::string(trim(request.path)));
  const fs::path parent = target.parent_path();
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) return "Destination directory does not exist: " + parent.string();

  // Only a file or a link at the destination is replaced; a folder (or
  // anything else) stays and the export stops before printing.
  const auto existing = fs::symlink_status(target, ec);
  if (fs::exists(existing) && !fs::is_regular_file(existing) && !fs::is_symlink(existing)) {
    const auto code = fs::is_directory(existing) ? std::errc::is_a_directory : std::errc::file_exists;
    return std::string(kOverwriteFailed) + std::make_error_code(code).message();
  }

  const fs::path printed = temp_name_beside(target);
  auto fail = [&](std::string text) -> std::optional<std::string> {
    std::error_code ignored;
    fs::remove(printed, ignored);
    return text;
  };

  auto [receiver, sender] = platform::PdfPrintReceiver::open();
  try {
    start(platform::PdfPrintJob{std::move(sender), printed, width_in, height_in});
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  auto waited = platform::wait_for_print(std::move(receiver), request.wait_limit, [printed] {
    std::error_code ignored;
    fs::remove(printed, ignored);
  });
  if (auto* text = std::get_if<std::string>(&waited)) {
    log_line("board_export_pdf", *text + " (" + printed.filename().string() + ")");
    return fail(std::move(*text));
  }
  const auto* message = &std::get<platform::PdfPrintMessage>(waited);
  if (message->kind == platform::PdfPrintMessage::Kind::SetupFailed) return fail(message->failure.value_or(""));
  if (!message->failure) return put_in_place(printed, target);

  // The engine reported a failure, yet it sometimes writes a usable file all
  // the same: take it once two checks in a row see the same size and the
  // file is a whole PDF.
  log_line("board_export_pdf", "engine reported \"" + *message->failure + "\"; looking for a written file");
  std::optional<uintmax_t> previous;
  for (int check = 0; check < kMaxChecks; ++check) {
    sleep(kCheckInterval);
    const auto status = fs::status(printed, ec);
    if (!fs::is_regular_file(status)) {
      previous.reset();
      continue;
    }
    const uintmax_t size = fs::file_size(printed, ec);
    if (ec) {
      previous.reset();
      continue;
    }
    if (size > 0 && previous == size && file_is_complete_pdf(printed, size)) return put_in_place(printed, target);
    previous = size;
  }
  return fail(*message->failure);
}

}  // namespace mosk::board_pdf
