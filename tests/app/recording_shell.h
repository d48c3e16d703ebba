/*
 * Stands in for the desktop shell and draws nothing: requests are written down in public lists,
 * and questions are answered from public fields that a test fills beforehand. Handlers given to it
 * are stored, so that a test can call them as the desktop would. Several requests share the calls
 * list, which shows their order relative to one another; placements are kept apart in placed.
 */
#pragma once
// A shell that keeps what the backend asks of it, for in-process tests.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"
#include "support/temp_dir.h"

namespace mosk::testing {

class RecordingShell : public platform::Shell {
 public:
  explicit RecordingShell(std::filesystem::path config_dir = {}) : config_dir_(std::move(config_dir)) {}

  // Notes the event twice: with its payload in events, and by name in calls, where its order among
  // other requests shows. The lock covers emits from several threads; events and calls are read
  // without it, so read them once such threads are done.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), payload);
    calls.push_back("emit " + std::string(event));
  }
  bool has_window(std::string_view label) const override { return label == "main"; }
  const std::filesystem::path& config_dir() const override { return config_dir_; }
  const std::filesystem::path& resource_dir() const override { return config_dir_; }
  void show_and_focus(std::string_view label) override { calls.push_back("focus " + std::string(label)); }
  void show_system_menu(std::string_view label, bool at_cursor) override {
    calls.push_back("menu " + std::string(label) + (at_cursor ? " cursor" : " corner"));
  }
  // Records the request and then answers with whatever the test put in register_failures; an empty
  // list means that nothing failed.
  std::vector<std::string> register_url_scheme(std::string_view scheme) override {
    calls.push_back("register " + std::string(scheme));
    return register_failures;
  }
  // Only "main" has metrics, in line with has_window, and none until a test sets them.
  std::optional<platform::WindowMetrics> window_metrics(std::string_view label) const override {
    return label == "main" ? metrics : std::nullopt;
  }
  std::optional<platform::MonitorArea> window_monitor(std::string_view) const override { return monitor; }
  void place_window(std::string_view label, std::pair<double, double> min_size, std::pair<double, double> size,
                    std::pair<double, double> position) override {
    placed.push_back({std::string(label), min_size, size, position});
  }
  void set_menu_handler(std::function<void(std::string_view)> handler) override { menu_handler = std::move(handler); }
  void set_drop_open_handler(DropOpenHandler handler) override { drop_open = std::move(handler); }

  // The arguments of one place_window call, in the order they were given.
  struct Placement {
    std::string label;
    std::pair<double, double> min_size, size, position;
  };

  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::string> calls;
  std::vector<std::string> register_failures;
  std::optional<platform::WindowMetrics> metrics;
  std::optional<platform::MonitorArea> monitor;
  std::vector<Placement> placed;
  std::function<void(std::string_view)> menu_handler;
  DropOpenHandler drop_open;

 private:
  std::filesystem::path config_dir_;
  std::mutex mutex_;
};



}  // namespace mosk::testing
