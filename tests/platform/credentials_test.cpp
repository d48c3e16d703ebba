// The credential stores for real: the file store in a scratch folder and the
// Secret Service through a private bus and keyring daemon.
#include "platform/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/account_fixture.h"
#include "support/scoped_env.h"
#include "support/secret_service.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace mosk::testing {
namespace platform_credentials_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives only the permission bits of a path, in a form that compares directly with an octal
// constant.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits, so a regular file whose full mode is 0100600 compares equal
  // to 0600.
  return st.st_mode & 0777;
}

// Each search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class CredentialStores : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreKind::SecretService) {
      MOSK_REQUIRE_SECRET_SERVICE();
      store_ = platform::secret_service_credential_store();
    } else {
      // The "config" folder is not made here, so the first write has to succeed without it.
      store_ = platform::file_credential_store(dir_.path() / "config");
    }
  }
  // Declared before the store, and so destroyed after it: the folder object outlives whatever uses
  // its path.
  TempDir dir_{"credentials"};
  std::unique_ptr<platform::CredentialStore> store_;
};

TEST_P(CredentialStores, WriteReadReplaceRemove) {
  // The process id keeps the entries of runs going on at the same time apart, so the first read
  // can expect nothing.
  const std::string service = "mosk-test-" + std::to_string(::getpid());
  EXPECT_EQ(store_->get(service, "a"), std::nullopt);
  ASSERT_TRUE(store_->set(service, "a", "first"));
  ASSERT_TRUE(store_->set(service, "b", ""));
  // The same key under a second service. Replacing and later removing the first service's "a" must
  // leave this one alone, which the reads of "elsewhere" check.
  ASSERT_TRUE(store_->set(service + "-other", "a", "elsewhere"));
  EXPECT_EQ(store_->get(service, "a"), "first");
  EXPECT_EQ(store_->get(service, "b"), "") << "an empty text is a value, not an absence";
  // Covers replacement and non-ASCII text together: the three letters take two bytes each in UTF-8
  // and the last symbol four.
  ASSERT_TRUE(store_->set(service, "a", "second \u00e6\u00f8\u00e5 \U0001F511"));
  EXPECT_EQ(store_->get(service, "a"), "second \u00e6\u00f8\u00e5 \U0001F511");
  EXPECT_EQ(store_->get(service + "-other", "a"), "elsewhere");

  // The result has two layers: the outer one says whether the store could do the work, the inner
  // one whether there was an entry to remove.
  Expected<bool> removed = store_->remove(service, "a");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  removed = store_->remove(service, "a");
  ASSERT_TRUE(removed) << "removing what is not there is no failure";
  EXPECT_FALSE(*removed);
  EXPECT_EQ(store_->get(service, "a"), std::nullopt);
  EXPECT_EQ(store_->get(service + "-other", "a"), "elsewhere");
  (void)store_->remove(service, "b");
  (void)store_->remove(service + "-other", "a");
}

INSTANTIATE_TEST_SUITE_P(Both, CredentialStores, ::testing::ValuesIn(kStoreKinds), store_kind_name);

TEST(FileCredentialStore, IsPrivateAndSaysOnceThatItIsNotEncrypted) {
  TempDir dir("credentials");
  const fs::path config = dir.path() / "config";
  ::testing::internal::CaptureStderr();
  // Capturing starts before the store is made, so the notice is caught whether it comes at
  // creation or at first use.
  auto store = platform::file_credential_store(config);
  ASSERT_TRUE(store->set("mosk-desktop", "auth.access_token.count", "1"));
  ASSERT_TRUE(store->set("mosk-desktop", "auth.access_token.0", "token"));
  (void)store->get("mosk-desktop", "auth.access_token.0");
  const std::string log = ::testing::internal::GetCapturedStderr();
  const fs::path file = config / "credentials.json";
  // One creation, two writes and a read must leave exactly one notice between them.
  EXPECT_EQ(count(log, "[credentials] file store in use (not encrypted): " + file.string() + "\n"), 1u) << log;
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(config), 0700u);
  // Compares the raw text, which pins the indentation, the lack of a final newline and the key
  // order: "count" was written first but stands after "0".
  EXPECT_EQ(read_file(file).value_or(""), R"({
  "mosk-desktop": {
    "auth.access_token.0": "token",
    "auth.access_token.count": "1"
  }
})");
  // A file the user left readable by others becomes private at the next write.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // A removal rewrites the file as well, so it is enough to bring the mode from 0604 back to 0600.
  ASSERT_TRUE(store->remove("mosk-desktop", "auth.access_token.0"));
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(FileCredentialStore, NeverOverwritesAFileItCannotRead) {
  TempDir dir("credentials");
  const fs::path file = dir.path() / "credentials.json";
  // One text that is no JSON, and two that parse but have the wrong shape: a number where a string
  // belongs, and an array at the top.
  for (const std::string& text :
       {std::string("{not json"), std::string(R"({"mosk-desktop": {"k": 1}})"), std::string(R"(["mosk-desktop"])")}) {
    write_file_bytes(file, text);
    auto store = platform::file_credential_store(dir.path());
    // A read has no way to report the fault and gives plain absence; only the write below carries
    // the reason.
    EXPECT_EQ(store->get("mosk-desktop", "k"), std::nullopt);
    Expected<void> written = store->set("mosk-desktop", "k", "v");
    ASSERT_FALSE(written) << text;
    EXPECT_TRUE(written.error().starts_with("credential store unavailable: " + file.string() + " cannot be used ("))
        << written.error();
    // This tests the outer result: the removal itself fails, unlike removing a missing key, which
    // succeeds with false.
    EXPECT_FALSE(store->remove("mosk-desktop", "k"));
    EXPECT_EQ(read_file(file), text);
  }
}

TEST(CredentialStoreChoice, TheEnvironmentPicksTheFileOrNothing) {
  TempDir dir("credentials");
  {
    ScopedEnv choice("MOSK_CREDENTIAL_STORE", std::string("file"));
    auto store = platform::credential_store_from_environment(dir.path());
    ASSERT_TRUE(store->set("s", "a", "v"));
    EXPECT_TRUE(fs::exists(dir.path() / "credentials.json"));
    // Clears the file the valid choice made, so that the emptiness check at the end speaks for the
    // refused values alone.
    fs::remove(dir.path() / "credentials.json");
  }
  // The match is exact: neither another case nor a trailing space is accepted as "file".
  for (const std::string value : {"keyring", "FILE", "file "}) {
    ScopedEnv choice("MOSK_CREDENTIAL_STORE", value);
    ::testing::internal::CaptureStderr();
    auto store = platform::credential_store_from_environment(dir.path());
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string reason = "unknown MOSK_CREDENTIAL_STORE value \"" + value +
                               "\" (\"file\" for the file store; unset for the Secret Service)";
    // The whole log is compared before the store is used, so the complaint comes at creation and
    // is a single line.
    EXPECT_EQ(log, "[credentials] " + reason + "\n");
    EXPECT_EQ(store->get("s", "a"), std::nullopt);
    Expected<void> written = store->set("s", "a", "v");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "credential store unavailable: " + reason);
  }
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing falls back to a file";
}

TEST(CredentialStoreChoice, NothingIsReachedBeforeAStoreIsChosen) {
  // Installing a store hands back the one before it, which is put back at the end because other
  // tests in this process share it.
  auto previous = platform::install_credentials(nullptr);
  Expected<void> written = platform::credentials()->set("s", "a", "v");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "credential store unavailable: no credential store chosen");
  platform::install_credentials(previous);
}

TEST(SecretServiceStore, AStoppedKeyringFailsWritesAndReadsNothingWithoutAFile) {
  MOSK_REQUIRE_SECRET_SERVICE();
  PrivateSecretService& service = PrivateSecretService::get();
  TempDir dir("credentials");
  ScopedEnv choice("MOSK_CREDENTIAL_STORE", std::nullopt);
  auto store = platform::credential_store_from_environment(dir.path());
  ASSERT_TRUE(store->set("mosk-test", "kept", "before"));

  service.stop_keyring();
  Expected<void> written = store->set("mosk-test", "kept", "during");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("credential store unavailable: ")) << written.error();
  // Some reason must follow the prefix, but its wording is left open.
  EXPECT_GT(written.error().size(), std::string("credential store unavailable: ").size());
  EXPECT_EQ(store->get("mosk-test", "kept"), std::nullopt);
  EXPECT_FALSE(store->remove("mosk-test", "kept"));
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no silent fallback to a file";

  // The keyring comes back: the same store finds it and what it held.
  ASSERT_TRUE(service.start_keyring()) << service.failure();
  // Reading "before" also shows that the failed write of "during" was not kept and applied later.
  EXPECT_EQ(store->get("mosk-test", "kept"), "before");
  EXPECT_TRUE(store->remove("mosk-test", "kept"));
}

TEST(SecretServiceStore, ACallWithoutAnswerEndsAtTheLimit) {
  MOSK_REQUIRE_SECRET_SERVICE();
  PrivateSecretService& service = PrivateSecretService::get();
  auto store = platform::secret_service_credential_store(300ms);
  // Written while the keyring still answers, so the later read finds nothing because of the time
  // limit and not because the entry is missing.
  ASSERT_TRUE(store->set("mosk-test", "slow", "v"));
  service.pause_keyring();
  const auto start = std::chrono::steady_clock::now();
  Expected<void> written = store->set("mosk-test", "slow", "w");
  const std::optional<std::string> read = store->get("mosk-test", "slow");
  const auto took = std::chrono::steady_clock::now() - start;
  // Resumed ahead of the assertions, since a failing ASSERT returns at once and would leave the
  // shared keyring paused for later tests.
  service.resume_keyring();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "credential store unavailable: no answer within 0.3 s");
  EXPECT_EQ(read, std::nullopt);
  // Two calls at 0.3 s each should take about 0.6 s; the wide margin allows for a slow machine.
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(store->remove("mosk-test", "slow"));
}

// A process with no session bus at all (none named, none to find, no
// display to start one for): what libsecret says is the failure. Run in a
// fresh process, since a process that once reached a bus keeps it.
TEST(SecretServiceStore, WithoutAnyBusWritesFailWithLibsecretsText) {
  // In this style the child runs the test binary anew instead of continuing from a fork, so it
  // inherits the cleared variables but no bus connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt), runtime("XDG_RUNTIME_DIR", std::nullopt),
      display("DISPLAY", std::nullopt);
  // The pattern is a regular expression, hence the escaped dollar and bar. The closing 1 means the
  // read found nothing.
  EXPECT_EXIT(
      {
        auto store = platform::secret_service_credential_store();
        Expected<void> written = store->set("mosk-test", "a", "v");
        const bool absent = !store->get("mosk-test", "a");
        std::fprintf(stderr, "%s|%d\n", written ? "written" : written.error().c_str(), absent ? 1 : 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "credential store unavailable: Cannot autolaunch D-Bus without X11 \\$DISPLAY\\|1");
}

}  // namespace
}  // namespace mosk::testing
