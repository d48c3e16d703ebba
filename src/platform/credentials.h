#pragma once
// The OS credential store: text entries addressed by a service name and an
// account name. On Linux it is the desktop's Secret Service (libsecret),
// with no silent fallback: when the service cannot be reached, reads find
// nothing and writes fail with "credential store unavailable: " and the
// reason. A plain file in the configuration folder can be chosen instead
// (MOSK_CREDENTIAL_STORE=file); it is not encrypted.
//
// The store is chosen once at start-up (install_credentials) and reached
// through credentials() from any thread; every store serialises its own
// calls.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace mosk::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry's text; none when it is absent or cannot be read (a read never fails).
  virtual std::optional<std::string> get(std::string_view service, std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual Expected<void> set(std::string_view service, std::string_view account, std::string_view value) = 0;
  // Removes the entry: true when there was one, false when there was none.
  virtual Expected<bool> remove(std::string_view service, std::string_view account) = 0;
};

// The prefix of every failure of a store that cannot be used.
inline constexpr std::string_view kCredentialsUnavailable = "credential store unavailable: ";

// A store that holds nothing: reads are absent, writes and removals fail
// with kCredentialsUnavailable + reason.
std::unique_ptr<CredentialStore> unavailable_credential_store(std::string reason);

// The Secret Service of the session bus (DBUS_SESSION_BUS_ADDRESS), reached
// on first use. Each call gets at most `limit`; one that takes longer
// fails "credential store unavailable: no answer within 5 s" (a read is
// absent). A closed or lost bus never ends the process.
std::unique_ptr<CredentialStore> secret_service_credential_store(
    std::chrono::milliseconds limit = std::chrono::seconds(5));

// "credentials.json" in `config_dir`, written whole through a temporary
// file, readable by the user alone (0600; the folder 0700). Logs
// "[credentials] file store in use (not encrypted): <path>" when made. A
// file that does not read as the store's JSON is never overwritten: writes
// fail until it is moved away.
std::unique_ptr<CredentialStore> file_credential_store(const std::filesystem::path& config_dir);

// The store MOSK_CREDENTIAL_STORE names: unset or empty, the Secret Service;
// "file", the file store; anything else, an unavailable store whose writes
// fail "credential store unavailable: unknown MOSK_CREDENTIAL_STORE value ...".
std::unique_ptr<CredentialStore> credential_store_from_environment(const std::filesystem::path& config_dir);

// The process's store: the one installed last, or, before any is installed,
// an unavailable store ("no credential store chosen"), so nothing reaches a
// keyring by accident.
std::shared_ptr<CredentialStore> credentials();
// Makes `store` the process's store and returns the one it replaces.
std::shared_ptr<CredentialStore> install_credentials(std::shared_ptr<CredentialStore> store);

}  // namespace mosk::platform
