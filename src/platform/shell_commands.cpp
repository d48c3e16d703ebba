/*
 * Answers one command per call by comparing its key with one branch after another. The permission
 * check comes first, and the opener's scoped branches reuse the scopes it returns. The window hook
 * is asked last, so it never sees a key that a branch above has answered. A started drag answers
 * later, from its callback; the other paths answer before the function returns. The emit, open and
 * exit hooks are called without a test and must be set, while the other function hooks may be
 * empty.
 */
#include "platform/shell_commands.h"

#include <atomic>
#include <exception>

#include "util/debug_text.h"
#include "util/log.h"

namespace mosk::platform {
namespace {

std::optional<std::string> text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  // A value of another type counts as absent: {"url": 5} is reported as a missing text argument.
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Event names as the interface uses them ("pins:updated", "deep-link://received"):
// letters, digits and "-/:_" only, so no name can break a line-based stream.
bool valid_event_name(std::string_view name) {
  // The loop below would accept an empty name, as it has no character to reject.
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string missing(const char* key) { return std::string("missing text argument `") + key + "`"; }

// The system ends a file name at a NUL, so a path holding one would reach
// another file than the one its text shows (as the dispatcher's PathArg).
constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

void answer_shell_command(const config::AppContext& context, const ShellCommandHooks& hooks, const BridgeCall& call,
                          const BridgeAnswer& answer) {
  const std::string& key = call.command;
  auto admission = config::check_command(context.permissions, call.window, config::Origin::local, key);
  if (!admission.admitted) return answer(false, admission.refusal);
  const Json& args = call.args;
  const auto& identity = context.config.identity;

  if (key == "plugin:app|name") return answer(true, identity.product_name);
  if (key == "plugin:app|version") return answer(true, identity.version);
  if (key == "plugin:app|identifier") return answer(true, identity.identifier);

  if (key == "plugin:event|listen") {
    // Every event already reaches every window; the id only lets the caller
    // unlisten again.
    static std::atomic<long long> next_listener{1};
    // One counter serves all windows and threads, so the ids run 1, 2, 3 without two callers
    // sharing one.
    return answer(true, next_listener++);
  }
  // No listener was recorded, so there is nothing to look up and any id succeeds.
  if (key == "plugin:event|unlisten") return answer(true, nullptr);
  // Both keys take the same path: a target given to emit_to is not read.
  if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    auto event = text_arg(args, "event");
    if (!event) return answer(false, missing("event"));
    if (!valid_event_name(*event)) return answer(false, "invalid event name " + debug_quote(*event));
    // An event without a payload is sent with JSON null.
    hooks.emit(*event, args.contains("payload") ? args["payload"] : Json());
    return answer(true, nullptr);
  }

  if (key == "plugin:opener|open_url") {
    auto url = text_arg(args, "url");
    if (!url) return answer(false, missing("url"));
    // Addresses are matched against the global scope, paths further down against the command's
    // own. An absent scope refuses, and testing it first keeps the dereference valid.
    if (!admission.global_scope || !config::url_in_scope(*admission.global_scope, *url))
      return answer(false, "not allowed to open url " + *url);
    if (!hooks.open_url) return answer(false, "no opener for addresses");
    try {
      hooks.open_url(*url);
    } catch (const std::exception& e) {
      return answer(false, std::string(e.what()));
    }
    return answer(true, nullptr);
  }
  if (key == "plugin:opener|open_path") {
    auto path = text_arg(args, "path");
    if (!path) return answer(false, missing("path"));
    if (has_nul(*path)) return answer(false, kNulInPath);
    if (!admission.command_scope || !config::path_in_scope(*admission.command_scope, *path, hooks.temp_dir))
      return answer(false, "not allowed to open path " + *path);
    hooks.open(*path);
    return answer(true, nullptr);
  }
  if (key == "plugin:opener|reveal_item_in_dir") {
    auto path = text_arg(args, "path");
    if (!path) return answer(false, missing("path"));
    if (has_nul(*path)) return answer(false, kNulInPath);
    // Opens the folder that holds the item, not the item: "/home/u/a.pdf" opens "/home/u".
    hooks.open(std::filesystem::path(*path).parent_path().string());
    return answer(true, nullptr);
  }

  if (key == "plugin:drag|start_drag") {
    // {"item": [paths of the dragged files], "image": path of the drag picture}
    // -> once the drag has ended: {"result": "dropped" | "cancelled",
    //    "cursorPos": {"x", "y"}} (the cursor on the screen, physical pixels).
    auto image = text_arg(args, "image");
    auto items = args.find("item");
    // An empty list is refused like a missing one, so a drag has at least one file.
    if (items == args.end() || !items->is_array() || items->empty()) return answer(false, "missing argument `item`");
    DragRequest request{call.window, {}, {}};
    for (const auto& item : *items) {
      // One bad entry refuses the whole drag; nothing has started yet, as the hook runs only after
      // the full list and the image have passed.
      if (!item.is_string()) return answer(false, "`item` must list file paths");
      if (has_nul(item.get<std::string>())) return answer(false, kNulInPath);
      request.items.emplace_back(item.get<std::string>());
    }
    if (!image) return answer(false, missing("image"));
    if (has_nul(*image)) return answer(false, kNulInPath);
    request.image = *image;
    if (!hooks.start_drag) return answer(false, "dragging files out is not available");
    try {
      // The callback copies `answer` because it may run after this function has returned, when the
      // caller's reference may be gone.
      hooks.start_drag(request, [answer](const DragOutcome& outcome) {
        answer(true, Json{{"result", outcome.dropped ? "dropped" : "cancelled"},
                          {"cursorPos", Json{{"x", outcome.x}, {"y", outcome.y}}}});
      });
    } catch (const std::exception& e) {
      // The hook should throw only when it will not call the callback as well, or the call would
      // be answered twice.
      return answer(false, e.what());
    }
    // The answer is left to the callback.
    return;
  }

  if (key == "plugin:process|exit") {
    int code = 0;
    // A missing code or one that is no integer, such as "3" or 2.5, leaves the exit code at 0.
    if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
    answer(true, nullptr);
    hooks.exit(code);
    return;
  }
  // Without a restart hook the key falls through to the window hook and then to the closing
  // refusal.
  if (key == "plugin:process|restart" && hooks.restart) {
    answer(true, nullptr);
    hooks.restart();
    return;
  }

  if (key == "plugin:updater|check") {
    if (!hooks.check_update) return answer(false, "the updater is not available");
    try {
      auto update = hooks.check_update();
      // No newer version is a success with JSON null, which the caller can tell from a failed
      // check.
      return answer(true, update ? *update : Json());
    } catch (const std::exception& e) {
      return answer(false, e.what());
    }
  }
  if (key == "plugin:updater|download" || key == "plugin:updater|install" ||
      key == "plugin:updater|download_and_install")
    return answer(false, "installing updates is not supported on Linux");

  if (hooks.window_command) {
    try {
      // Only an empty optional means the key was not answered; a reply that holds JSON null is
      // still passed on.
      if (auto reply = hooks.window_command(call)) return answer(true, std::move(*reply));
    } catch (const std::exception& e) {
      return answer(false, e.what());
    }
  }
  // Reached by a granted key that nobody answered, for example "plugin:process|restart is not
  // available in the headless shell".
  answer(false, key + " is not available in " + hooks.shell_name);
}

}  // namespace mosk::platform
