/*
 * Recognizes project files and deep links among outside input and passes them on to the interface.
 * Second launches and deep-link notifications put each item on a pending list before emitting its
 * event, so a page that isn't listening yet can still drain it later. Dropped files are only
 * announced, without being queued.
 */
#include "app/launch.h"

#include "json/value.h"
#include "util/debug_text.h"
#include "util/log.h"
#include "util/unicode.h"
#include "util/ascii.h"

namespace mosk::app {

namespace {

// The error_code overload keeps a failing lookup, such as a denied folder, from throwing; it
// counts as not existing.
bool path_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

bool is_regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

// Looks at the text alone, not the disk. Trailing slashes go first, so "a/plan.MOSK/" is judged as
// "plan.MOSK" and accepted. A name whose only dot comes first, like ".mosk", has no extension and
// is refused.
bool is_project_file_candidate(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return false;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 4 || !is_valid_utf8(ext)) return false;
  static constexpr std::string_view kMosk = "mosk";
  for (size_t i = 0; i < 4; ++i) {
    if (ascii_lower(ext[i]) != kMosk[i]) return false;
  }
  return true;
}

std::optional<std::string> find_project_file_arg(std::span<const std::string> args,
                                                 const std::filesystem::path& base) {
  // Starts at 1 because the first argument is the program's own path.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!is_valid_utf8(arg) || !is_project_file_candidate(arg)) continue;
    std::filesystem::path p(arg);
    // With a base, a relative argument is tried only below it, and a miss moves on to the next
    // argument. Without one, it resolves against this process's current folder.
    if (!base.empty() && p.is_relative()) {
      if (path_exists(base / p)) return (base / p).string();
    } else if (path_exists(p)) {
      return arg;
    }
  }
  return std::nullopt;
}

std::string_view shorten_deep_link(std::string_view address) {
  return address.substr(0, address.find_first_of("?#"));
}

void queue_pending_file_open(state::AppStates& states, std::string path) {
  states.pending_file_opens.push(std::move(path));
}

std::vector<std::string> take_pending_file_opens(state::AppStates& states) { return states.pending_file_opens.take(); }

void queue_pending_deep_link(state::AppStates& states, std::string address) {
  states.pending_deep_links.push(std::move(address));
}

std::vector<std::string> take_pending_deep_links(state::AppStates& states) {
  auto links = states.pending_deep_links.take();
  log_line("pending_deep_links", "frontend drained " + std::to_string(links.size()) + " url(s)");
  return links;
}

void handle_second_launch(state::AppStates& states, platform::Shell& shell, std::span<const std::string> args,
                          const std::filesystem::path& cwd) {
  std::string listed = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) listed += ", ";
    std::string_view a = args[i];
    // Links are logged without their query and fragment, while the queue and the event below get
    // the full address.
    listed += debug_quote(a.starts_with(kDeepLinkPrefix) ? shorten_deep_link(a) : a);
  }
  listed += "]";
  log_line("single-instance", "second-launch args: " + listed);

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with(kDeepLinkPrefix)) continue;
    log_line("single-instance", "forwarding mosk:// URL to frontend: " + std::string(shorten_deep_link(arg)));
    queue_pending_deep_link(states, arg);
    shell.emit("deep-link://received", arg);
  }
  if (auto path = find_project_file_arg(args, cwd)) {
    log_line("single-instance", "forwarding .mosk file to frontend: " + *path);
    queue_pending_file_open(states, *path);
    shell.emit("file:open-path", *path);
  }
  if (shell.has_window("main")) shell.show_and_focus("main");
}

void handle_deep_link_open(state::AppStates& states, platform::Shell& shell, std::string_view payload) {
  // With exceptions turned off, malformed text yields a discarded value, which the array test then
  // rejects.
  Json parsed = Json::parse(payload, nullptr, false);
  if (!parsed.is_array()) return;
  // Checked in a pass of its own so that one non-string element rejects the whole array before
  // anything is queued or emitted.
  for (const auto& a : parsed) {
    if (!a.is_string()) return;
  }
  for (const auto& a : parsed) {
    std::string address = a.get<std::string>();
    log_line("deep-link", "received: " + std::string(shorten_deep_link(address)));
    queue_pending_deep_link(states, address);
    shell.emit("deep-link://received", address);
  }
}

namespace drop_open {

std::optional<std::string> single_project_file(std::span<const std::string> paths) {
  const std::string* found = nullptr;
  for (const auto& p : paths) {
    if (!is_project_file_candidate(p)) continue;
    // A second candidate ends the search even if one of the two doesn't exist, since the disk is
    // consulted only for a sole candidate.
    if (found != nullptr) return std::nullopt;
    found = &p;
  }
  if (found == nullptr || !is_regular_file(*found)) return std::nullopt;
  return *found;
}

void handle_message(platform::Shell& shell, std::string_view message_json, std::span<const std::string> file_paths) {
  // A plain substring test; the message is not parsed as JSON.
  if (message_json.find("moskDropOpen") == std::string_view::npos) return;
  if (auto path = single_project_file(file_paths)) {
    log_line("drop-open", "opening dropped .mosk file: " + *path);
    shell.emit("file:open-path", *path);
  }
}

}  // namespace drop_open

}  // namespace mosk::app
