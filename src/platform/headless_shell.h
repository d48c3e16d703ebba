#pragma once
// The shell without windows: events go to a sink (the JSON-lines bridge
// writes them out), and the main window counts as open from the start.
// Window requests (focus, system menu) change nothing; they are logged and
// recorded so tests can see them.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_entry.h"
#include "platform/shell.h"

namespace mosk::platform {

class HeadlessShell : public Shell {
 public:
  using EventSink = std::function<void(std::string_view event, const Json& payload)>;
  HeadlessShell(std::filesystem::path config_dir, std::filesystem::path resource_dir, EventSink events);

  void emit(std::string_view event, const Json& payload) override;
  bool has_window(std::string_view label) const override;
  const std::filesystem::path& config_dir() const override { return config_dir_; }
  const std::filesystem::path& resource_dir() const override { return resource_dir_; }

  void show_and_focus(std::string_view label) override;
  void show_system_menu(std::string_view label, bool at_cursor) override;
  // Without a registration (the default) nothing is registered and the one
  // reason says so.
  std::vector<std::string> register_url_scheme(std::string_view scheme) override;
  void set_scheme_registration(SchemeRegistration reg) { scheme_registration_ = std::move(reg); }

  // The window requests so far: "show-and-focus main",
  // "system-menu main at-cursor", "system-menu fonts at-corner".
  std::vector<std::string> requests() const;

 private:
  void record(std::string request);

  std::filesystem::path config_dir_;
  std::filesystem::path resource_dir_;
  EventSink events_;
  std::optional<SchemeRegistration> scheme_registration_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;  // REQUIRES: mutex_
  std::vector<std::string> requests_;           // REQUIRES: mutex_
};

}  // namespace mosk::platform
