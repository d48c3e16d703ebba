#pragma once
// The application as the shell's commands and windows see it, in one test
// fixture: a scratch folder for configuration, resources and temporary
// files, the headless shell, the ten states and the real command table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "state/states.h"
#include "app/window_events.h"
#include "dispatch/command_table.h"
#include "dispatch/dispatcher.h"
#include "app/handler_tables.h"
#include "platform/headless_shell.h"
#include "support/temp_dir.h"

namespace mosk::testing {



struct Answer {
  bool ok;
  Json value;
};

struct Emitted {
  std::string event;
  Json payload;
  bool operator==(const Emitted&) const = default;
};

inline void PrintTo(const Emitted& e, std::ostream* os) { *os << e.event << " " << e.payload.dump(); }

class AppFixture : public ::testing::Test {
 protected:
  AppFixture()
      : config_dir_(scratch_.path() / "config"),
        resource_dir_(scratch_.path() / "resources"),
        temp_dir_(scratch_.path() / "tmp"),
        shell_(config_dir_, resource_dir_,
               [this](std::string_view event, const Json& payload) {
                 std::lock_guard lock(events_mutex_);
                 events_.push_back({std::string(event), payload});
               }),
        dispatcher_(dispatch::command_specs(), dispatch::area_handler_tables(), states_, shell_) {
    std::filesystem::create_directories(config_dir_);
    std::filesystem::create_directories(resource_dir_);
    std::filesystem::create_directories(temp_dir_);
    shell_.set_temp_dir(temp_dir_);
    shell_.set_window_event_listener([this](std::string_view window, const platform::WindowEvent& event) {
      app::handle_window_event(states_, shell_, window, event);
    });
  }

  // Calls a command from the main window; the commands used here are
  // synchronous, so the answer is there when invoke() returns.
  Answer call(std::string name, Json args = Json::object()) {
    std::optional<Answer> answer;
    dispatcher_.invoke(dispatch::Call{std::move(name), std::move(args), "main",
                                      dispatch::Responder([&](bool ok, Json v) { answer = Answer{ok, std::move(v)}; })});
    if (!answer) {
      ADD_FAILURE() << "no synchronous answer";
      return {false, nullptr};
    }
    return *answer;
  }

  std::vector<Emitted> take_events() {
    std::lock_guard lock(events_mutex_);
    return std::exchange(events_, {});
  }

  TempDir scratch_;
  std::filesystem::path config_dir_;
  std::filesystem::path resource_dir_;
  std::filesystem::path temp_dir_;
  std::mutex events_mutex_;
  std::vector<Emitted> events_;
  app::AppStates states_;
  platform::HeadlessShell shell_;
  dispatch::Dispatcher dispatcher_;
};

}  // namespace mosk::testing
