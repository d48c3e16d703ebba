#include "platform/headless_shell.h"

#include <stdexcept>

#include "util/log.h"

namespace mosk::platform {

HeadlessShell::HeadlessShell(std::filesystem::path config_dir, std::filesystem::path resource_dir, EventSink events)
    : config_dir_(std::move(config_dir)),
      resource_dir_(std::move(resource_dir)),
      temp_dir_(Shell::temp_dir()),
      runtime_dir_(Shell::runtime_dir()),
      events_(std::move(events)) {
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

void HeadlessShell::record(std::string request) {
  log_line("shell", "window request: " + request);
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

void HeadlessShell::show_and_focus(std::string_view label) {
  if (has_window(label)) record("show-and-focus " + std::string(label));
}

void HeadlessShell::show_system_menu(std::string_view label, bool at_cursor) {
  if (!has_window(label)) throw std::runtime_error("window not found: " + std::string(label));
  record("system-menu " + std::string(label) + (at_cursor ? " at-cursor" : " at-corner"));
}

std::vector<std::string> HeadlessShell::register_url_scheme(std::string_view scheme) {
  if (!scheme_registration_) return {"desktop registration is off for this instance"};
  return register_scheme(*scheme_registration_, scheme);
}

std::vector<std::string> HeadlessShell::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HeadlessShell::set_window_event_listener(WindowEventListener listener) { listener_ = std::move(listener); }

void HeadlessShell::request_close(std::string_view label) {
  if (!has_window(label)) return;
  report(label, CloseRequested{});
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

void HeadlessShell::start_drag(const DragRequest& request) {
  std::lock_guard lock(mutex_);
  drags_.push_back(request);
}

void HeadlessShell::print_to_pdf(std::string_view label, PdfPrintJob job) {
  if (!pdf_printer_) return Shell::print_to_pdf(label, std::move(job));
  pdf_printer_(label, std::move(job));
}

void HeadlessShell::open_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  windows_.emplace(label);
}

void HeadlessShell::report(std::string_view label, const WindowEvent& event) {
  if (listener_) listener_(label, event);
}

std::vector<DragRequest> HeadlessShell::drag_requests() const {
  std::lock_guard lock(mutex_);
  return drags_;
}

}  // namespace mosk::platform
