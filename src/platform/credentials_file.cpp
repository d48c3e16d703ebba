// The file store: one JSON object {service: {account: value}} in
// "credentials.json", read at every call and replaced whole at every change,
// so what is on disk is always the whole truth.
#include <mutex>

#include "json/record.h"
#include "json/writer.h"
#include "platform/credentials.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::platform {
namespace {

namespace fs = std::filesystem;

// Each operation loads the file, works on that copy and, for a change, saves it whole. mutex_ is
// held from load to save, so two threads sharing this store cannot overwrite each other's change.
class FileStore final : public CredentialStore {
 public:
  explicit FileStore(fs::path config_dir) : dir_(std::move(config_dir)), path_(dir_ / "credentials.json") {
    log_line("credentials", "file store in use (not encrypted): " + path_.string());
  }

  std::optional<std::string> get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    Loaded loaded = load();
    if (!loaded.failure.empty()) return std::nullopt;
    const Json* value = find(loaded.entries, service, account);
    // The conversion relies on load() having refused a file with any value that is not a text.
    return value != nullptr ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
  }

  Expected<void> set(std::string_view service, std::string_view account, std::string_view value) override {
    std::lock_guard lock(mutex_);
    Loaded loaded = load();
    if (!loaded.failure.empty()) return unexpected(loaded.failure);
    // Indexing adds a null member for a new service, which the next line turns into an object.
    // Other non-objects cannot occur here, as load() refuses them.
    Json& accounts = loaded.entries[std::string(service)];
    if (!accounts.is_object()) accounts = Json::object();
    accounts[std::string(account)] = std::string(value);
    return save(loaded.entries);
  }

  Expected<bool> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    Loaded loaded = load();
    if (!loaded.failure.empty()) return unexpected(loaded.failure);
    // Looked up before indexing, which would add the service; an absent entry also returns without
    // writing the file.
    if (find(loaded.entries, service, account) == nullptr) return false;
    Json& accounts = loaded.entries[std::string(service)];
    accounts.erase(std::string(account));
    // No empty service stays behind: removing "x" from {"a":{"x":"1"}} leaves {}.
    if (accounts.empty()) loaded.entries.erase(std::string(service));
    Expected<void> saved = save(loaded.entries);
    if (!saved) return unexpected(saved.error());
    return true;
  }

 private:
  struct Loaded {
    Json entries = Json::object();
    std::string failure;  // why the file cannot be used; empty when it can
  };

  // The pointer leads into entries, so use it before they change. Each service must hold an
  // object, as load() ensures.
  static const Json* find(const Json& entries, std::string_view service, std::string_view account) {
    auto s = entries.find(std::string(service));
    if (s == entries.end()) return nullptr;
    auto a = s->find(std::string(account));
    return a == s->end() ? nullptr : &*a;
  }

  // REQUIRES: mutex_. Every member must be an object of texts.
  Loaded load() const {
    Loaded out;
    std::optional<std::string> text;
    try {
      text = read_file_if_present(path_);
    } catch (const std::system_error& e) {
      out.failure = unusable(e.code().message());
      return out;
    }
    // A missing file counts as an empty store, not a failure, so the first set() can create it.
    if (!text) return out;
    try {
      out.entries = json::parse(*text);
    } catch (const std::exception& e) {
      out.failure = unusable(e.what());
      return out;
    }
    // One wrong value refuses the whole file: {"a":{"b":1}} fails because 1 is not a text, while
    // {} passes. Since save() replaces everything, set() and remove() stop on this failure before
    // they reach it.
    bool shaped = out.entries.is_object();
    if (shaped) {
      for (const auto& accounts : out.entries) {
        if (!accounts.is_object()) {
          shaped = false;
          break;
        }
        // Once false, shaped stays false, whatever later values are.
        for (const auto& value : accounts) shaped = shaped && value.is_string();
      }
    }
    if (!shaped) out.failure = unusable("not an object of service objects holding texts");
    return out;
  }

  std::string unusable(const std::string& why) const {
    return std::string(kCredentialsUnavailable) + path_.string() + " cannot be used (" + why +
           "); move it away to start afresh";
  }

  // REQUIRES: mutex_.
  Expected<void> save(Json entries) const {
    // The folder comes first, since the file is written inside it; on failure the file is left
    // untouched.
    if (std::error_code ec = create_private_dirs(dir_))
      return unexpected(std::string(kCredentialsUnavailable) + "create " + dir_.string() + ": " + ec.message());
    try {
      // entries is this function's own copy, so sorting does not reorder the caller's. Sorted keys
      // make the file's layout independent of the order in which entries were added.
      json::sort_keys(entries);
      write_file_atomic(path_, json::write_json(entries, json::Layout::Pretty), FileAccess::Private);
    } catch (const std::system_error& e) {
      return unexpected(std::string(kCredentialsUnavailable) + "write " + path_.string() + ": " + e.code().message());
    }
    return {};
  }

  fs::path dir_;
  fs::path path_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<CredentialStore> file_credential_store(const std::filesystem::path& config_dir) {
  return std::make_unique<FileStore>(config_dir);
}

}  // namespace mosk::platform
