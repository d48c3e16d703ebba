// The chunked values of the account in both credential stores.
#include "auth/keychain.h"

#include <gtest/gtest.h>

#include "support/account_fixture.h"
#include "util/unicode.h"

namespace mosk::testing {
namespace {

// Checks how a value is laid out in the credential store: a ".count" entry plus chunks ".0", ".1"
// and so on, with a bare-key entry as a second, whole form. The tests either write through
// auth::keychain_set and look at the raw entries, or plant raw entries with put_raw and see what
// auth::keychain_get makes of them. The Keychain tests run once per store kind under a key built
// in SetUp, and TearDown clears that key's entries. The last test runs with no store chosen, where
// writes fail and reads come back absent.
class Keychain : public AccountStoreTest {
 protected:
  void SetUp() override {
    AccountStoreTest::SetUp();
    // A skip in the base SetUp only leaves that function, so it is asked for again here and in
    // TearDown.
    if (IsSkipped()) return;
    // Distinct keys per process: the private keyring outlives one test.
    key_ = "test.value." + std::to_string(::getpid()) + "." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (!IsSkipped()) {
      auth::keychain_delete(key_);
      // keychain_delete goes by the count and leaves entries behind when the count is unusable, so
      // the raw suffixes are removed too. No test here plants or writes a chunk above ".2"; a
      // longer value would need more suffixes.
      for (const char* raw : {"", ".count", ".0", ".1", ".2"}) (void)raw_store()->remove(auth::kService, key_ + raw);
    }
  }
  std::shared_ptr<platform::CredentialStore> raw_store() { return platform::credentials(); }
  std::optional<std::string> raw(const std::string& suffix) { return raw_store()->get(auth::kService, key_ + suffix); }
  void put_raw(const std::string& suffix, const std::string& value) {
    // A failed ASSERT returns from put_raw alone; the calling test runs on.
    ASSERT_TRUE(raw_store()->set(auth::kService, key_ + suffix, value));
  }
  std::string key_;
};

// 2,345 characters, a third of them two bytes long in UTF-8.
std::string long_value() {
  std::string v;
  // 782 of the 2,345 characters take two bytes, 3,127 bytes in all. Chunks of 1,000 bytes would
  // make four entries, chunks of 1,000 characters make three, so the count tells the two apart.
  for (int i = 0; i < 2345; ++i) v += (i % 3 == 0) ? "\u00f8" : std::string(1, char('a' + i % 26));
  return v;
}

TEST_P(Keychain, ChunksOfAThousandCharactersReadBackWhole) {
  const std::string value = long_value();
  ASSERT_TRUE(auth::keychain_set(key_, value));
  EXPECT_EQ(raw(".count"), "3");
  EXPECT_EQ(char_count(raw(".0").value_or("")), 1000u);
  EXPECT_EQ(char_count(raw(".1").value_or("")), 1000u);
  EXPECT_EQ(char_count(raw(".2").value_or("")), 345u);
  EXPECT_EQ(raw(".3"), std::nullopt);
  EXPECT_EQ(raw(""), std::nullopt);
  EXPECT_EQ(auth::keychain_get(key_), value);

  // Rewritten as one chunk: nothing of the longer value stays behind.
  ASSERT_TRUE(auth::keychain_set(key_, "short"));
  EXPECT_EQ(raw(".count"), "1");
  EXPECT_EQ(raw(".0"), "short");
  EXPECT_EQ(raw(".1"), std::nullopt);
  EXPECT_EQ(raw(".2"), std::nullopt);
  EXPECT_EQ(auth::keychain_get(key_), "short");
}

TEST_P(Keychain, AnEmptyValueIsCountZeroAndReadsBackEmpty) {
  ASSERT_TRUE(auth::keychain_set(key_, ""));
  // The count entry alone stands for the empty value: zero chunks join to "", while a missing
  // count reads as nullopt, as after the delete below.
  EXPECT_EQ(raw(".count"), "0");
  EXPECT_EQ(raw(".0"), std::nullopt);
  EXPECT_EQ(auth::keychain_get(key_), "") << "empty, not absent";
  auth::keychain_delete(key_);
  EXPECT_EQ(raw(".count"), std::nullopt);
  EXPECT_EQ(auth::keychain_get(key_), std::nullopt);
}

TEST_P(Keychain, IncompleteOrDamagedValuesReadAsAbsent) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::string> read;
  };
  // Count 2 with only ".0" gives nothing rather than "first". A leading plus is accepted, but a
  // minus, a leading space, trailing text or a number beyond 64 bits is not. A bare-key entry wins
  // over complete chunks.
  const std::vector<Case> cases = {
      {{{".count", "2"}, {".0", "first"}}, std::nullopt},
      {{{".count", "+2"}, {".0", "a"}, {".1", "b"}}, "ab"},
      {{{".count", "-1"}}, std::nullopt},
      {{{".count", " 1"}, {".0", "a"}}, std::nullopt},
      {{{".count", "1x"}, {".0", "a"}}, std::nullopt},
      {{{".count", "99999999999999999999999"}, {".0", "a"}}, std::nullopt},
      {{{"", "whole"}, {".count", "1"}, {".0", "chunked"}}, "whole"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const auto& [suffix, value] : c.entries) put_raw(suffix, value);
    EXPECT_EQ(auth::keychain_get(key_), c.read) << (c.entries.empty() ? "" : c.entries[0].second);
    // The cases share one key. Without this the last case, which plants nothing, would read the
    // "whole" left by the case before it.
    for (const char* raw_suffix : {"", ".count", ".0", ".1"})
      (void)raw_store()->remove(auth::kService, key_ + raw_suffix);
  }
}

TEST_P(Keychain, AWriteReplacesAWholeValueAndOldChunks) {
  // Both forms are planted at once. If the write left the bare entry, the read below would return
  // "whole", because that form takes precedence.
  put_raw("", "whole");
  put_raw(".count", "3");
  put_raw(".0", "a");
  put_raw(".1", "b");
  put_raw(".2", "c");
  ASSERT_TRUE(auth::keychain_set(key_, "new"));
  EXPECT_EQ(raw(""), std::nullopt);
  EXPECT_EQ(raw(".1"), std::nullopt);
  EXPECT_EQ(raw(".2"), std::nullopt);
  EXPECT_EQ(auth::keychain_get(key_), "new");
}

TEST_P(Keychain, ACountThatIsNotANumberOrHugeNeverBlocksAWrite) {
  put_raw(".count", "many");
  // "many" gives no number of chunks to remove, and the entry itself stays. The write that follows
  // must still replace it.
  auth::keychain_delete(key_);
  EXPECT_EQ(raw(".count"), "many") << "a count that is not a number stays on delete";
  ASSERT_TRUE(auth::keychain_set(key_, "v"));
  EXPECT_EQ(auth::keychain_get(key_), "v");

  // A count damaged into a huge number: removal stops at the first chunk
  // that is not there instead of trying each index.
  put_raw(".count", "18446744073709551615");
  // Only ".0" exists under this count, so the missing ".1" ends the removal, and the count entry
  // must go as well.
  put_raw(".0", "x");
  auth::keychain_delete(key_);
  EXPECT_EQ(raw(".count"), std::nullopt);
  EXPECT_EQ(raw(".0"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Both, Keychain, ::testing::ValuesIn(kStoreKinds), store_kind_name);

// Built on AccountTest, not AccountStoreTest, so it takes no store kind and no test store is set
// up.
class KeychainUnavailable : public AccountTest {};

TEST_F(KeychainUnavailable, WritesFailWithTheStoresTextAndReadsAreAbsent) {
  Expected<void> written = auth::keychain_set("auth.display_name", "Kari");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "credential store unavailable: no store chosen by the test");
  // A read has no error channel: an unavailable store looks the same to the caller as a missing
  // value.
  EXPECT_EQ(auth::keychain_get("auth.display_name"), std::nullopt);
  auth::keychain_delete("auth.display_name");  // ignored
}

}  // namespace
}  // namespace mosk::testing
