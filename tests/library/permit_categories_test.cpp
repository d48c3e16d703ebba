/*
 * Checks two families of category keys: built-in ones, matched exactly and without a library, and
 * custom ones, which are read from the user's library. The custom test takes one LibraryState
 * through three stages, from no library to an empty in-memory database to one with both tables.
 * The stages must stay in that order, as each builds on the state left by the one before.
 */
#include <gtest/gtest.h>

#include "error/app_error.h"
#include "library/byggesak_categories.h"
#include "library/byggesak_date_categories.h"
#include "library/user_library.h"

namespace mosk::library {
namespace {

TEST(PermitCategories, BuiltinKeysAreExact) {
  EXPECT_EQ(byggesak_categories::builtin_by_key("drainage_water"), "Drainage & Water");
  EXPECT_EQ(byggesak_categories::builtin_by_key("fire_safety"), "Fire Safety");
  // Near misses in case, blanks or length find nothing: keys are neither trimmed nor folded, and a
  // prefix such as "drainage" does not match.
  for (const char* other : {"Structural", " other", "other ", "", "drainage"})
    EXPECT_EQ(byggesak_categories::builtin_by_key(other), std::nullopt) << other;
  for (auto key : byggesak_date_categories::kBuiltinKeys) EXPECT_TRUE(byggesak_date_categories::is_builtin_key(key));
  for (const char* other : {"Review_track", "permit_granted_date ", "", "date-1"})
    EXPECT_FALSE(byggesak_date_categories::is_builtin_key(other)) << other;
}

TEST(PermitCategories, CustomOnesNeedTheUsersLibrary) {
  app::LibraryState state;
  EXPECT_FALSE(is_open(state));
  try {
    byggesak_categories::custom_category_name(state, "c1");
    FAIL();
  } catch (const AppError& e) {
    // The closed library is reported with the same kind as a closed project, while the date check
    // below has a message of its own.
    EXPECT_EQ(e.kind(), AppError::Kind::NoProjectOpen);
  }
  try {
    byggesak_date_categories::check_custom_category(state, "d1");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: cannot set a custom date category value while signed out: d1");
  }
  // A library without the tables has no such categories.
  state.user_library.value.emplace(db::Connection::open(":memory:"));
  EXPECT_TRUE(is_open(state));
  try {
    byggesak_categories::custom_category_name(state, "c1");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: category not found: c1");
  }
  state.user_library.value->exec(
      "CREATE TABLE byggesak_categories (id TEXT, name TEXT, origin TEXT, deleted_at TEXT);"
      "INSERT INTO byggesak_categories VALUES ('c1', 'Soil', 'custom', NULL);"
      "CREATE TABLE byggesak_date_categories (id TEXT, name TEXT, origin TEXT, deleted_at TEXT);"
      "INSERT INTO byggesak_date_categories VALUES ('d1', 'Survey', 'custom', NULL);");
  EXPECT_EQ(byggesak_categories::custom_category_name(state, "c1"), "Soil");
  EXPECT_NO_THROW(byggesak_date_categories::check_custom_category(state, "d1"));
}

}  // namespace
}  // namespace mosk::library
