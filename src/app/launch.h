#pragma once
// Project files and deep links that reach the program from outside: named on
// the command line, handed over by a second launch, delivered by the desktop's
// deep-link facility, or dropped on the main window. The backend never opens
// them itself: each goes to a pending list that the interface drains and/or
// out as an event to every window ("file:open-path", "deep-link://received").
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/states.h"
#include "platform/shell.h"

namespace mosk::app {

inline constexpr std::string_view kDeepLinkPrefix = "mosk://";

// A path whose last component's extension is "mosk" in any ASCII case.
bool is_project_file_candidate(std::string_view path);

// The first argument after the program path that is a candidate and exists
// (a folder counts), unchanged; or none. A relative argument is looked up
// under `base` when one is given, and then returned joined to it.
std::optional<std::string> find_project_file_arg(std::span<const std::string> args,
                                                 const std::filesystem::path& base = {});

// A deep-link address as logged: cut before its first "?" or "#".
std::string_view shorten_deep_link(std::string_view address);

void queue_pending_file_open(state::AppStates& states, std::string path);
std::vector<std::string> take_pending_file_opens(state::AppStates& states);
void queue_pending_deep_link(state::AppStates& states, std::string address);
// Takes the list and logs how many were taken.
std::vector<std::string> take_pending_deep_links(state::AppStates& states);

// The arguments of a second process (its program path first) and its
// working folder: deep links first, then the first project file, each queued
// and announced; then the main window is shown and focused.
void handle_second_launch(state::AppStates& states, platform::Shell& shell, std::span<const std::string> args,
                          const std::filesystem::path& cwd);

// The deep-link facility's notification: JSON text of an array of addresses.
// Anything else is ignored.
void handle_deep_link_open(state::AppStates& states, platform::Shell& shell, std::string_view payload);

namespace drop_open {
// The one existing regular project file among the paths, or none (none also
// when two or more candidates were dropped).
std::optional<std::string> single_project_file(std::span<const std::string> paths);
// A web message of the main window with the paths of the files it carries:
// a message naming "moskDropOpen" with exactly one project file announces it.
void handle_message(platform::Shell& shell, std::string_view message_json, std::span<const std::string> file_paths);
}  // namespace drop_open

}  // namespace mosk::app
