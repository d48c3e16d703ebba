#include "platform/pdf_print_file.h"

#include <fstream>
#include <system_error>
#include <utility>
#include <variant>

#include "util/log.h"

namespace mosk::platform {

namespace fs = std::filesystem;

namespace {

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

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

bool is_complete_pdf(std::string_view bytes) {
  if (!bytes.starts_with("%PDF-")) return false;
  size_t end = bytes.find_last_not_of(" \t\r\n\f");
  if (end == std::string_view::npos) return false;
  return bytes.substr(0, end + 1).ends_with("%%EOF");
}

std::optional<std::string> print_pdf_into_file(const PdfFilePrint& print, const StartPdfPrint& start,
                                               const PdfGraceSleep& sleep) {
  const fs::path& file = print.file;
  auto fail = [&](std::string text) -> std::optional<std::string> {
    remove_quietly(file);
    return text;
  };

  auto [receiver, sender] = PdfPrintReceiver::open();
  try {
    start(PdfPrintJob{std::move(sender), file, print.page_width_in, print.page_height_in});
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  auto waited = wait_for_print(std::move(receiver), print.wait_limit, [file] { remove_quietly(file); });
  if (auto* text = std::get_if<std::string>(&waited)) {
    log_line(print.log_tag, *text + " (" + file.filename().string() + ")");
    return fail(std::move(*text));
  }
  const auto& message = std::get<PdfPrintMessage>(waited);
  if (message.kind == PdfPrintMessage::Kind::SetupFailed) return fail(message.failure.value_or(""));
  if (!message.failure) return std::nullopt;

  // The engine reported a failure, yet it sometimes writes a usable file all
  // the same: take it once two checks in a row see the same non-zero size
  // and the file is a whole PDF. An empty or cut file is no print.
  log_line(print.log_tag, "engine reported \"" + *message.failure + "\"; looking for a written file");
  uintmax_t previous = 0;  // the size the last check saw; 0 for none, as no size that counts is 0
  std::error_code ec;
  for (int check = 0; check < kPdfGraceChecks; ++check) {
    sleep(kPdfGraceInterval);
    const auto status = fs::status(file, ec);
    if (!fs::is_regular_file(status)) {
      previous = 0;
      continue;
    }
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) {
      previous = 0;
      continue;
    }
    if (size > 0 && previous == size && file_is_complete_pdf(file, size)) return std::nullopt;
    previous = size;
  }
  return fail(*message.failure);
}

}  // namespace mosk::platform
