/*
 * Chooses a credential store from an environment variable and keeps the process's current one in a
 * single slot behind a mutex. Choosing does not install: the caller passes the result to
 * install_credentials(). Callers of credentials() get a shared pointer, so a store that is
 * replaced lives on until its last user lets go.
 */
#include "platform/credentials.h"

#include <cstdlib>
#include <mutex>

#include "util/debug_text.h"
#include "util/log.h"

namespace mosk::platform {
namespace {

class UnavailableStore final : public CredentialStore {
 public:
  explicit UnavailableStore(std::string reason) : failure_(std::string(kCredentialsUnavailable) + reason) {}
  std::optional<std::string> get(std::string_view, std::string_view) override { return std::nullopt; }
  Expected<void> set(std::string_view, std::string_view, std::string_view) override { return unexpected(failure_); }
  Expected<bool> remove(std::string_view, std::string_view) override { return unexpected(failure_); }

 private:
  std::string failure_;
};

struct Slot {
  std::mutex mutex;
  std::shared_ptr<CredentialStore> store;  // REQUIRES: mutex
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

std::unique_ptr<CredentialStore> unavailable_credential_store(std::string reason) {
  return std::make_unique<UnavailableStore>(std::move(reason));
}

std::unique_ptr<CredentialStore> credential_store_from_environment(const std::filesystem::path& config_dir) {
  const char* choice = std::getenv("MOSK_CREDENTIAL_STORE");
  if (choice == nullptr || *choice == '\0') return secret_service_credential_store();
  if (std::string_view(choice) == "file") return file_credential_store(config_dir);
  // A misspelt value selects neither real store; the reason is logged here and returned by each
  // write.
  std::string reason = "unknown MOSK_CREDENTIAL_STORE value " + debug_quote(choice) +
                       " (\"file\" for the file store; unset for the Secret Service)";
  log_line("credentials", reason);
  return unavailable_credential_store(std::move(reason));
}

std::shared_ptr<CredentialStore> credentials() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  // The placeholder stays in the slot, so later calls share it until a store is installed.
  if (!s.store) s.store = unavailable_credential_store("no credential store chosen");
  return s.store;
}

std::shared_ptr<CredentialStore> install_credentials(std::shared_ptr<CredentialStore> store) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  // store now holds the previous one, null if the slot was still empty.
  std::swap(s.store, store);
  return store;
}

}  // namespace mosk::platform
