#pragma once
// The command harness with a library user: sign_in() does what sign-in
// will, on the harness's configuration folder, its log lines kept quiet.
#include <gtest/gtest.h>

#include <string>

#include "library/sign_in.h"
#include "library/user_library.h"
#include "support/harness.h"

namespace mosk::testing {

class SignedInTest : public HarnessTest {
 protected:
  void sign_in(const std::string& user = "u1") {
    ::testing::internal::CaptureStderr();
    library::activate_user_library(states().library, shell(), user);
    ::testing::internal::GetCapturedStderr();
  }
};

}  // namespace mosk::testing
