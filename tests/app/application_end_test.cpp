// What setup starts belongs to the application: its end stops the loopback
// servers, and their port is free again, before the states they reach go
// away. The servers used to be made once and never released, listening on
// after the application had gone.
#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/setup.h"
#include "capture_server/loopback_client.h"
#include "config/context.h"
#include "platform/http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mosk::app {
namespace app_application_end_test {

TEST(ApplicationEnd, StopsTheLoopbackServersAndFreesTheirPort) {
  testing::TempDir dir("application-end");
  int port = 0;
  {
    platform::HttpServer probe(platform::HttpServer::Routes{});
    port = probe.bind("127.0.0.1", 0);  // a port free on the IPv4 address, closed with the probe
  }
  testing::ScopedEnv env("MOSK_LOOPBACK_PORT", std::to_string(port));
  const config::AppContext context = config::build_application_context();
  {
    Application app(context, dir.path() / "config", dir.path(), nullptr, [](int) {});
    ::testing::internal::CaptureStderr();
    setup_hooks().start_loopback_servers(app.states(), app.shell());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(log.find("listening on http://127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
    EXPECT_EQ(testing::loopback_call(port, false, {}).status, 200);
  }
  for (const char* address : {"127.0.0.1", "::1"}) {
    platform::HttpServer again(platform::HttpServer::Routes{});
    EXPECT_NO_THROW(again.bind(address, port)) << address;
  }
}

}  // namespace app_application_end_test
}  // namespace mosk::app
