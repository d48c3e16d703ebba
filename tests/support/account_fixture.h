#pragma once
// The ground of the account tests: a fake backend that MOSK_SUPABASE_URL
// names, a credential store installed as the process's store (the file
// store in a scratch folder, or the private Secret Service), a time limit of
// 5 s for every account request (tests of the limit set a shorter one), and
// the events the account code sends.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/credentials.h"
#include "platform/headless_shell.h"
#include "support/fake_backend.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mosk::testing {

class AccountTest : public ::testing::Test {
 protected:
  AccountTest();
  ~AccountTest() override;

  // Installs a store as the process's one for this test.
  void use_store(std::shared_ptr<platform::CredentialStore> store);
  // The file store in the scratch configuration folder.
  void use_file_store();

  // Names of the events sent so far, in order.
  std::vector<std::string> event_names() const;

  TempDir dir_{"account"};
  FakeBackend backend_;
  ScopedEnv url_{"MOSK_SUPABASE_URL", backend_.base_url()};
  ScopedEnv key_{"MOSK_SUPABASE_ANON_KEY", std::string("test-anon-key")};
  supabase::ScopedTimeLimit limit_{std::chrono::seconds(5)};
  platform::HeadlessShell shell_;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;  // REQUIRES: mutex_
  std::shared_ptr<platform::CredentialStore> previous_;
};

// Which credential store a test runs on.
enum class StoreKind { File, SecretService };
inline constexpr StoreKind kStoreKinds[] = {StoreKind::File, StoreKind::SecretService};
std::string store_kind_name(const ::testing::TestParamInfo<StoreKind>& info);

// The account ground on the store of the parameter: the file store, or the
// private Secret Service (the test is skipped, with the reason, when it
// cannot run). Instantiate with ::testing::ValuesIn(kStoreKinds).
class AccountStoreTest : public AccountTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override;
};

}  // namespace mosk::testing
