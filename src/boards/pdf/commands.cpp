/*
 * Takes the destination path and pixel size from the arguments, runs export_pdf on the calling
 * window and throws a returned failure text as TextFailure; success answers null.
 */
#include "boards/pdf/commands.h"

#include <thread>

#include "boards/pdf/export.h"
#include "dispatch/failure.h"

namespace mosk::board_pdf {

namespace {

Json board_export_pdf(const dispatch::Args& args, dispatch::Ctx& ctx) {
  ExportRequest request{.path = args.get_path("path").text(),
                        .page_width_px = args.get<double>("pageWidthPx"),
                        .page_height_px = args.get<double>("pageHeightPx"),
                        .wait_limit = platform::pdf_print_limit()};
  const std::string window(ctx.window);
  // Captures by reference, so the callable is valid only while this call's `window` and `ctx`
  // exist.
  auto start = [&](platform::PdfPrintJob job) { ctx.shell.print_to_pdf(window, std::move(job)); };
  // Blocks the thread that runs the command for as long as each wait lasts.
  auto sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  if (auto failure = export_pdf(request, start, sleep)) throw dispatch::TextFailure(*failure);
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"board_export_pdf", board_export_pdf},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::board_pdf
