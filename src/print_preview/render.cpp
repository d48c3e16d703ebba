/*
 * Prints the preview window to a uniquely named temporary file, waits for the print, and returns
 * the file's bytes. Failures come back as texts in the Expected.
 */
#include "print_preview/render.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::print_preview {

namespace fs = std::filesystem;

namespace {

Expected<std::string> read_whole(const fs::path& file) {
  // Cleared so that an error left from earlier calls is not reported; if the stream sets none, EIO
  // stands in.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    const int code = errno != 0 ? errno : EIO;
    return unexpected("failed to read generated PDF: " + std::generic_category().message(code));
  }
  return bytes;
}

}  // namespace

RenderWait default_render_wait() {
  return {[](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }, platform::pdf_print_limit()};
}

Expected<std::string> render_preview_pdf(platform::Shell& shell, const PageSize& page, const RenderWait& wait) {
  // Tested first, so without the window no print is started.
  if (!shell.has_window(kWindowLabel)) return unexpected(std::string(kWindowNotOpen));
  const double width = page.width_in.value_or(kDefaultPageWidthIn);
  const double height = page.height_in.value_or(kDefaultPageHeightIn);

  // A new uuid for each render keeps two renders from writing to the same file.
  const fs::path file = shell.temp_dir() / (std::string(kTempPrefix) + new_uuid() + ".pdf");
  if (!is_valid_utf8(file.native())) return unexpected(std::string("temp path contains non-UTF-8 characters"));

  const platform::PdfFilePrint print{
      .file = file, .page_width_in = width, .page_height_in = height, .wait_limit = wait.limit,
      .log_tag = "print_preview_render_pdf_bytes"};
  auto start = [&](platform::PdfPrintJob job) { shell.print_to_pdf(kWindowLabel, std::move(job)); };
  if (auto failure = platform::print_pdf_into_file(print, start, wait.sleep)) return unexpected(std::move(*failure));

  auto bytes = read_whole(file);
  std::error_code ignored;
  // Runs whether or not the read succeeded. A failed removal is ignored, as the bytes are already
  // in memory.
  fs::remove(file, ignored);
  return bytes;
}

}  // namespace mosk::print_preview
