#pragma once
// The shell without windows: events go to a sink (the JSON-lines bridge
// writes them out), and the main window counts as open from the start.
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>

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

 private:
  std::filesystem::path config_dir_;
  std::filesystem::path resource_dir_;
  EventSink events_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;  // REQUIRES: mutex_
};

}  // namespace mosk::platform
