// One version: the sources name it once, the build's project version is read
// from there, and the program, its identity and the files it writes agree.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/mosk_process.h"
#include "config/context.h"
#include "config/version.h"
#include "support/temp_dir.h"

namespace mosk::config {
namespace {

TEST(Version, BuildIdentityAndProgramAgree) {
  EXPECT_EQ(std::string(MOSK_BUILD_VERSION), kProgramVersion);
  EXPECT_EQ(std::string(program_version()), kProgramVersion);
  EXPECT_EQ(build_application_context().config.identity.version, kProgramVersion);

  const auto exe = testing::mosk_binary();
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no mosk binary beside the tests";
  testing::TempDir dir("version");
  auto mosk = testing::start_mosk({"--version"}, dir.path(), dir.path() / "mosk.log");
  EXPECT_EQ(mosk.read_all(), (std::vector<std::string>{"mosk " + std::string(kProgramVersion)}));
  EXPECT_EQ(mosk.wait(), 0);
}

}  // namespace
}  // namespace mosk::config
