/*
 * Page calls go from the HTTP bridge to the application, events go back through the bridge, and an
 * exit request ends the serving and sets the returned code.
 */
#include "app/serve_http.h"

#include <atomic>
#include <iostream>
#include <memory>

#include "app/application.h"
#include "platform/http_bridge.h"
#include "util/log.h"

namespace mosk::app {

int serve_http(const config::AppContext& context, const ServeOptions& options) {
  std::unique_ptr<platform::HttpBridge> bridge;
  std::atomic<int> exit_code{0};
  Application application(
      context, options.config_dir, options.resource_dir,
      [&bridge](std::string_view event, const Json& payload) {
        // The application is built before the bridge its callbacks use; an event sent in between
        // is dropped.
        if (bridge) bridge->publish(event, payload);
      },
      [&](int code) {
        // Stored before stop(), so the code is in place once serve() returns.
        exit_code = code;
        bridge->stop();
      });
  bridge = std::make_unique<platform::HttpBridge>(
      context.assets,
      [&application](platform::BridgeCall call, platform::BridgeAnswer answer) {
        application.invoke(std::move(call), std::move(answer));
      },
      platform::new_bridge_token());
  try {
    // Bound before start_services, so a failed bind returns 1 with no service started.
    bridge->bind(options.port);
  } catch (const std::exception& e) {
    log_line("bridge", e.what());
    return 1;
  }
  start_services(application.states(), application.shell(), options.startup);
  // std::endl flushes, so a reader on a pipe gets the address before serve() blocks.
  std::cout << "Mosk is serving on " << bridge->address() << " with token " << bridge->token() << std::endl;
  bridge->serve();
  if (options.startup.instance != nullptr) options.startup.instance->stop();  // its handler uses states and shell
  return exit_code;
}

}  // namespace mosk::app
