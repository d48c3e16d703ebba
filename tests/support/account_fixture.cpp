/*
 * Gives account tests their surroundings: the shell's callback records each event, and the
 * process-wide credential store is swapped for the test and put back afterwards.
 */
#include "support/account_fixture.h"

#include "support/secret_service.h"

namespace mosk::testing {

AccountTest::AccountTest()
    : shell_(dir_.path() / "config", dir_.path() / "resources", [this](std::string_view event, const Json& payload) {
        // The lock lets an event arrive on another thread while event_names copies the list.
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload);
      }) {
  // Keeps the store that was installed before the test. Later use_store calls ignore what they
  // replace, so the destructor still restores this one.
  previous_ = platform::install_credentials(platform::unavailable_credential_store("no store chosen by the test"));
}

AccountTest::~AccountTest() { platform::install_credentials(previous_); }

void AccountTest::use_store(std::shared_ptr<platform::CredentialStore> store) {
  platform::install_credentials(std::move(store));
}

void AccountTest::use_file_store() { use_store(platform::file_credential_store(dir_.path() / "config")); }

std::vector<std::string> AccountTest::event_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, payload] : events_) out.push_back(name);
  return out;
}

std::string store_kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::File ? "File" : "SecretService";
}

void AccountStoreTest::SetUp() {
  if (GetParam() == StoreKind::SecretService) {
    // Comes first, so a skipped test never installs the service's store.
    MOSK_REQUIRE_SECRET_SERVICE();
    use_store(platform::secret_service_credential_store());
  } else {
    use_file_store();
  }
}

}  // namespace mosk::testing
