/*
 * Connects the two PDF commands to the render and save functions. Each handler reads its
 * arguments, passes on the shell from the context with the default wait, and turns a returned
 * error text into a thrown TextFailure.
 */
#include "print_preview/commands.h"

#include "dispatch/failure.h"
#include "platform/reply.h"
#include "print_preview/render.h"
#include "print_preview/save.h"

namespace mosk::print_preview {

namespace {

// A side left out stays empty here; render_preview_pdf fills in the default for each side
// separately.
PageSize page_size(const dispatch::Args& args) {
  return {args.get_opt<double>("pageWidthIn"), args.get_opt<double>("pageHeightIn")};
}

// The PDF goes back as raw bytes: an ArrayBuffer in the page, the body over
// HTTP, Base64 over JSON lines.
Json print_preview_render_pdf_bytes(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto bytes = render_preview_pdf(ctx.shell, page_size(args), default_render_wait());
  if (!bytes) throw dispatch::TextFailure(bytes.error());
  return platform::reply::bytes(*bytes);
}

// The page count is the caller's figure, handed through to the outcome and not measured from the
// PDF. A cancelled dialog comes back as a normal outcome, not as a failure.
Json print_preview_save_pdf(const dispatch::Args& args, dispatch::Ctx& ctx) {
  SaveRequest request{.suggested_name = args.get<std::string>("suggestedName"),
                      .page_count = args.get_opt<uint32_t>("pageCount"),
                      .page = page_size(args),
                      .title = args.get_opt<std::string>("pdfTitle"),
                      .creator = args.get_opt<std::string>("pdfCreator"),
                      .keywords = args.get_opt<std::string>("pdfKeywords"),
                      .window = std::string(ctx.window)};
  auto outcome = save_preview_pdf(ctx.shell, request, default_render_wait());
  if (!outcome) throw dispatch::TextFailure(outcome.error());
  return outcome_json(*outcome);
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"print_preview_render_pdf_bytes", print_preview_render_pdf_bytes},
    {"print_preview_save_pdf", print_preview_save_pdf},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::print_preview
