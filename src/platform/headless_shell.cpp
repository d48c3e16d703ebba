#include "platform/headless_shell.h"

#include "util/log.h"

namespace mosk::platform {

HeadlessShell::HeadlessShell(std::filesystem::path config_dir, std::filesystem::path resource_dir, EventSink events)
    : config_dir_(std::move(config_dir)), resource_dir_(std::move(resource_dir)), events_(std::move(events)) {
  windows_.insert("main");
}

void HeadlessShell::emit(std::string_view event, const Json& payload) {
  if (!events_) return;
  try {
    events_(event, payload);
  } catch (const std::exception& e) {
    log_line("shell", "event " + std::string(event) + " not delivered: " + e.what());
  }
}

bool HeadlessShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

}  // namespace mosk::platform
