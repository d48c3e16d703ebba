// The opener: the desktop's form starts its program directly with the
// address as one argument and does not wait; an instance without one
// fails with the reason.
#include "platform/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/mosk_process.h"
#include "platform/desktop_opener.h"
#include "support/temp_dir.h"

namespace mosk::platform {
namespace {

TEST(Opener, TheDesktopFormPassesTheAddressAsOneArgumentUnread) {
  testing::TempDir dir;
  const std::filesystem::path program = dir.path() / "fake-open";
  const std::filesystem::path out = dir.path() / "args";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '" << out.string()
           << ".tmp' '" << out.string() << "'\n";
  }
  ::chmod(program.c_str(), 0700);
  // Quotes, spaces and a shell's special characters reach the program as they are.
  const std::string address = "https://x.example/a b?c=$(id)&d='e';f";
  open_with_desktop(address, program.string());
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::read_text_file(out), "1|" + address + "|");

  try {
    open_with_desktop("https://x.example", (dir.path() / "missing-program").string());
    ADD_FAILURE() << "opened without a program";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), (dir.path() / "missing-program").string() + ": No such file or directory");
  }
}

TEST(Opener, WithoutAnOpenerOpeningFailsWithTheReason) {
  UrlOpener previous = install_url_opener(nullptr);
  ::testing::internal::CaptureStderr();
  try {
    open_url("https://x.example/in");
    ADD_FAILURE() << "opened without an opener";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "no desktop to open https://x.example/in on");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[opener] no desktop to open https://x.example/in on\n");
  std::vector<std::string> seen;
  install_url_opener([&](const std::string& a) { seen.push_back(a); });
  open_url("https://x.example/in");
  EXPECT_EQ(seen, std::vector<std::string>{"https://x.example/in"});
  install_url_opener(previous);
}

}  // namespace
}  // namespace mosk::platform
