#pragma once
// The application as the shell's commands and windows see it: the harness
// with the window-event listener connected as at start-up.
#include <filesystem>

#include "app/window_events.h"
#include "support/harness.h"

namespace mosk::testing {

class AppFixture : public HarnessTest {
 protected:
  AppFixture() {
    shell_.set_window_event_listener([this](std::string_view window, const platform::WindowEvent& event) {
      app::handle_window_event(states_, shell_, window, event);
    });
  }

  const std::filesystem::path& config_dir_ = config_dir();
  const std::filesystem::path& resource_dir_ = resource_dir();
  const std::filesystem::path& temp_dir_ = temp_dir();
  state::AppStates& states_ = states();
  platform::HeadlessShell& shell_ = shell();
};

}  // namespace mosk::testing
