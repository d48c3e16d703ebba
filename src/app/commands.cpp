/*
 * Binds command names to thin handlers that read the arguments, hand the state or shell from the
 * context to the function doing the work, and return the result as Json. The handlers keep nothing
 * themselves: what one call leaves for a later one, such as a mode or a selection, lives in
 * ctx.states.
 */
#include "app/commands.h"

#include <stdexcept>

#include "app/fonts_window.h"
#include "app/handover.h"
#include "app/launch.h"
#include "app/library_window.h"
#include "app/preview_window.h"
#include "dispatch/failure.h"

namespace mosk::app {

namespace {

// An empty optional becomes Json null, while an empty string stays a string, so the caller can
// tell the two apart.
Json text_or_null(std::optional<std::string> text) { return text ? Json(std::move(*text)) : Json(); }

// Fails like an unexpected fault inside a command would; the dispatcher
// contains it, logs it and answers the call.
Json sentry_smoke_panic(const dispatch::Args&, dispatch::Ctx&) {
  throw std::runtime_error(std::string(kSmokeFailureText));
}

// Reads the same state that open_fonts_window fills before it emits the refresh or builds the
// window, so the mode is already stored when the page asks for it.
Json fonts_window_take_mode(const dispatch::Args&, dispatch::Ctx& ctx) {
  return text_or_null(take_fonts_mode(ctx.states.fonts_window_mode));
}

Json fonts_window_open(const dispatch::Args& args, dispatch::Ctx& ctx) {
  return open_fonts_window(ctx.states, ctx.shell, args.get<std::string>("mode"));
}

Json print_preview_take_snapshot(const dispatch::Args&, dispatch::Ctx& ctx) {
  return text_or_null(take_preview_snapshot(ctx.states.preview_snapshot));
}

Json print_preview_open(const dispatch::Args& args, dispatch::Ctx& ctx) {
  return preview_window::open(ctx.states.preview_snapshot, ctx.shell, args.get<std::string>("snapshot"));
}

Json library_selection_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return selection_json(get_library_selection(ctx.states.library_selection));
}

// A missing selection is no error: the empty optional is passed on as it is.
Json library_selection_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto selection = args.get_opt<state::LibrarySelection>("selection");
  set_library_selection(ctx.states.library_selection, ctx.shell, std::move(selection));
  return nullptr;
}

Json library_window_open(const dispatch::Args&, dispatch::Ctx& ctx) { return library_window::open(ctx.shell); }

Json library_window_close(const dispatch::Args&, dispatch::Ctx& ctx) {
  library_window::close(ctx.shell);
  return nullptr;
}

Json window_show_system_menu(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // Read outside the try, so a bad argument keeps its own error; only a std::runtime_error from
  // the shell is turned into a TextFailure with the same message.
  bool at_cursor = args.get<bool>("atCursor");
  try {
    ctx.shell.show_system_menu(ctx.window, at_cursor);
  } catch (const std::runtime_error& e) {
    throw dispatch::TextFailure(e.what());
  }
  return nullptr;
}

Json pending_file_opens(const dispatch::Args&, dispatch::Ctx& ctx) {
  return take_pending_file_opens(ctx.states);
}

Json pending_deep_links(const dispatch::Args&, dispatch::Ctx& ctx) {
  return take_pending_deep_links(ctx.states);
}

// The handlers are local to this file, so a new one can be reached only through a row here. The
// table has static storage, which keeps the span from commands() valid for the whole run.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"__sentry_smoke_panic", sentry_smoke_panic},
    {"fonts_window_take_mode", fonts_window_take_mode},
    {"fonts_window_open", fonts_window_open},
    {"print_preview_take_snapshot", print_preview_take_snapshot},
    {"library_selection_get", library_selection_get},
    {"library_selection_set", library_selection_set},
    {"window_show_system_menu", window_show_system_menu},
    {"pending_file_opens", pending_file_opens},
    {"pending_deep_links", pending_deep_links},
    {"library_window_open", library_window_open},
    {"library_window_close", library_window_close},
    {"print_preview_open", print_preview_open},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::app
