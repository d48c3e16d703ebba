// "cloud_cutout_api_key" in the credential store: set, read back and
// removed through the settings routines, and an older file's member moved
// into the store, on the file store and on a private Secret Service.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/keychain.h"
#include "settings/settings.h"
#include "support/account_fixture.h"
#include "support/secret_service.h"

namespace mosk::settings {
namespace {

using mosk::testing::AccountStoreTest;
using mosk::testing::AccountTest;

std::string text_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What one step logged.
template <class F>
std::string logged(F&& step) {
  ::testing::internal::CaptureStderr();
  step();
  return ::testing::internal::GetCapturedStderr();
}

constexpr std::string_view kMoved = "[settings] moved cloud_cutout_api_key into the credential store\n";

class ApiKeyOnEitherStore : public AccountStoreTest {
 protected:
  // The private Secret Service outlives the test.
  void TearDown() override { platform::keychain_delete(kCloudCutoutApiKeyEntry); }
  std::filesystem::path file() { return settings_dir(shell_) / kFileName; }
  void write(std::string_view text) { std::ofstream(file(), std::ios::trunc) << text; }
  std::optional<std::string> entry(std::string_view suffix = "") {
    return platform::credentials()->get("mosk-desktop", std::string(kCloudCutoutApiKeyEntry) + std::string(suffix));
  }
};

TEST_P(ApiKeyOnEitherStore, TheKeyLivesInTheStoreInChunksAndNeverInTheFile) {
  set_json_value(file(), "theme", "\"dark\"");
  const std::string before = text_of(file());
  const std::string key = "sk-" + std::string(2497, 'q');  // three chunks

  EXPECT_EQ(set_json_value(file(), kCloudCutoutApiKey, "\"" + key + "\""), key);
  EXPECT_EQ(text_of(file()), before);
  EXPECT_EQ(entry(".count"), "3");
  EXPECT_EQ(get_text(file(), kCloudCutoutApiKey), "\"" + key + "\"");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), key);

  try {
    set_json_value(file(), kCloudCutoutApiKey, "5");
    ADD_FAILURE() << "a number was taken for the key";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cloud_cutout_api_key must be a string, or null to remove it");
  }
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), key);

  set_json_value(file(), kCloudCutoutApiKey, "null");
  EXPECT_EQ(text_of(file()), before);
  EXPECT_EQ(entry(".count"), std::nullopt);
  EXPECT_EQ(entry(".0"), std::nullopt);
  EXPECT_EQ(get_text(file(), kCloudCutoutApiKey), "null");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), std::nullopt);
}

TEST_P(ApiKeyOnEitherStore, AnOlderFilesMemberMovesAtTheFilesNextWrite) {
  const std::string older = R"({"theme": "dark", "cloud_cutout_api_key": "sk-old"})";
  write(older);
  // Until the next write, the member is the value and the file stays as it is.
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-old");
  EXPECT_EQ(get_text(file(), kCloudCutoutApiKey), "\"sk-old\"");
  EXPECT_EQ(text_of(file()), older);

  const std::string log = logged([&] { set_json_value(file(), "show_tips", "true"); });
  EXPECT_EQ(log, kMoved);
  EXPECT_EQ(text_of(file()), "{\n  \"show_tips\": true,\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(platform::keychain_get(kCloudCutoutApiKeyEntry), "sk-old");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-old");
  // Nothing left to move.
  EXPECT_EQ(logged([&] { set_json_value(file(), "show_tips", "false"); }), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, ApiKeyOnEitherStore, ::testing::ValuesIn(mosk::testing::kStoreKinds),
                         mosk::testing::store_kind_name);

class ApiKeyMove : public AccountTest {
 protected:
  std::filesystem::path file() { return settings_dir(shell_) / kFileName; }
  void write(std::string_view text) { std::ofstream(file(), std::ios::trunc) << text; }
};

// The store refuses (none chosen here): the member stays and still counts;
// other writes keep it; the first write once the store works moves it.
TEST_F(ApiKeyMove, AnUnavailableStoreLeavesTheMemberUntilAWriteCanMoveIt) {
  const std::string old_file = R"({"cloud_cutout_api_key": "sk-old", "theme": "dark"})";
  write(old_file);
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-old");

  const std::string log = logged([&] { set_json_value(file(), "show_tips", "true"); });
  EXPECT_EQ(log,
            "[settings] cloud_cutout_api_key stays in settings.json for now: credential store unavailable: no store "
            "chosen by the test\n");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-old");
  EXPECT_EQ(text_of(file()), "{\n  \"cloud_cutout_api_key\": \"sk-old\",\n  \"show_tips\": true,\n  \"theme\": \"dark\"\n}");
  EXPECT_THROW(set_json_value(file(), kCloudCutoutApiKey, "\"sk-new\""), Error);

  use_file_store();
  EXPECT_EQ(logged([&] { set_json_value(file(), "show_tips", "false"); }), kMoved);
  EXPECT_EQ(text_of(file()), "{\n  \"show_tips\": false,\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-old");
}

// The store's entry is the value; an older member beside it is an outdated
// copy and leaves the file at its next write, and never comes back.
TEST_F(ApiKeyMove, ADifferentStoredKeyWinsAndTheMemberLeavesAtTheNextWrite) {
  use_file_store();
  set_json_value(file(), kCloudCutoutApiKey, "\"key-A\"");
  write(R"({"cloud_cutout_api_key":"key-B","theme":"x"})");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "key-A");
  EXPECT_EQ(get_text(file(), kCloudCutoutApiKey), "\"key-A\"");

  const std::string log = logged([&] { set_json_value(file(), "z", "1"); });
  EXPECT_EQ(log, "[settings] dropped cloud_cutout_api_key from settings.json: the credential store holds the key\n");
  EXPECT_EQ(log.find("key-"), std::string::npos);
  set_json_value(file(), "z", "1");
  EXPECT_EQ(text_of(file()), "{\n  \"theme\": \"x\",\n  \"z\": 1\n}");
  EXPECT_EQ(platform::keychain_get(kCloudCutoutApiKeyEntry), "key-A");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "key-A");
}

// A member that is no string holds no key: it counts as none and leaves the
// file at its next write.
TEST_F(ApiKeyMove, AMemberThatIsNoStringLeavesAtTheNextWrite) {
  use_file_store();
  write(R"({"cloud_cutout_api_key": 5})");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), std::nullopt);
  EXPECT_EQ(get_text(file(), kCloudCutoutApiKey), "null");
  EXPECT_EQ(logged([&] { set_json_value(file(), "theme", "\"dark\""); }), "");
  EXPECT_EQ(text_of(file()), "{\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(platform::keychain_get(kCloudCutoutApiKeyEntry), std::nullopt);
}

TEST_F(ApiKeyMove, AStoppedKeyringChangesNothingAndTheMemberWaitsForIt) {
  MOSK_REQUIRE_SECRET_SERVICE();
  auto& service = mosk::testing::PrivateSecretService::get();
  use_store(platform::secret_service_credential_store());
  set_json_value(file(), "theme", "\"dark\"");
  set_json_value(file(), kCloudCutoutApiKey, "\"sk-1\"");
  const std::string before = text_of(file());

  service.stop_keyring();
  for (const char* value : {"\"sk-2\"", "null"}) {
    try {
      set_json_value(file(), kCloudCutoutApiKey, value);
      ADD_FAILURE() << value << " was taken by a stopped keyring";
    } catch (const Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("credential store unavailable: ")) << e.what();
    }
    EXPECT_EQ(text_of(file()), before);
  }
  ASSERT_TRUE(service.start_keyring()) << service.failure();
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-1");
  set_json_value(file(), kCloudCutoutApiKey, "null");

  // An older file's member written while the keyring is stopped stays, and
  // moves at the first write once it runs again.
  write(R"({"cloud_cutout_api_key": "sk-old"})");
  service.stop_keyring();
  logged([&] { set_json_value(file(), "theme", "\"dark\""); });
  EXPECT_EQ(text_of(file()), "{\n  \"cloud_cutout_api_key\": \"sk-old\",\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(get_string(shell_, kCloudCutoutApiKey), "sk-old");
  ASSERT_TRUE(service.start_keyring()) << service.failure();
  EXPECT_EQ(logged([&] { set_json_value(file(), "theme", "\"dark\""); }), kMoved);
  EXPECT_EQ(text_of(file()), "{\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(platform::keychain_get(kCloudCutoutApiKeyEntry), "sk-old");
  platform::keychain_delete(kCloudCutoutApiKeyEntry);
}

}  // namespace
}  // namespace mosk::settings
