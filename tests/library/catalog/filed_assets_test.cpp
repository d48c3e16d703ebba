// The filed-asset shelf through the real dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/catalog/filed_assets.h"
#include "library/user_library.h"
#include "library/signed_in.h"
#include "support/harness.h"

namespace mosk::library {
namespace {

using testing::app_error;

// Both helpers send real commands, so the tests see stored and listed values just as a client
// would.
class FiledAssetsTest : public testing::SignedInTest {
 protected:
  // Each call moves the clock on by a second before storing, so an asset created later lists
  // earlier.
  Json create(const std::string& kind, const std::string& name, const std::string& data = "{}") {
    clock().advance_ms(1000);  // newest first needs distinct times
    return ok("filed_assets_create", {{"kind", kind}, {"name", name}, {"imageHash", nullptr}, {"data", data}});
  }
  // Keeps the order the command returned, so comparisons check sorting as well as matching. The
  // arguments are Json so that a test can pass null for no filter.
  std::vector<std::string> names(const Json& kind, const Json& query) {
    std::vector<std::string> out;
    for (const auto& a : ok("filed_assets_list", {{"kind", kind}, {"query", query}})) out.push_back(a["name"]);
    return out;
  }
};

TEST_F(FiledAssetsTest, CreateChecksKindThenNameAndStoresDataAsSent) {
  const Json no_library = app_error("NoProjectOpen", "no project is currently open");
  // Kind and name are both bad here and the kind is reported, so it is checked first. Nobody is
  // signed in yet, which puts both checks ahead of the library's.
  EXPECT_EQ(err("filed_assets_create", {{"kind", "Product"}, {"name", " "}, {"imageHash", nullptr}, {"data", "{}"}}),
            app_error("Invalid", "invalid input: unknown filed asset kind: Product"));
  EXPECT_EQ(err("filed_assets_create", {{"kind", "image"}, {"name", " \n"}, {"imageHash", nullptr}, {"data", ""}}),
            app_error("Invalid", "invalid input: filed asset name cannot be empty"));
  EXPECT_EQ(err("filed_assets_create", {{"kind", "image"}, {"name", "Oak"}, {"imageHash", nullptr}, {"data", ""}}),
            no_library);
  EXPECT_EQ(err("filed_assets_list", {{"kind", nullptr}, {"query", nullptr}}), no_library);
  EXPECT_EQ(err("filed_assets_delete", {{"id", "asset_1"}}), no_library);

  sign_in();
  clock().set("2025-04-05T06:07:08Z");
  Json a = ok("filed_assets_create",
              {{"kind", "alternative"}, {"name", "  Oak floor "}, {"imageHash", nullptr}, {"data", "not json"}});
  const std::string id = a["id"];
  EXPECT_TRUE(id.starts_with("asset_"));
  // The prefix takes 6 characters, leaving 36 for the rest of the id.
  EXPECT_EQ(id.size(), 6u + 36u);
  EXPECT_EQ(a, (Json{{"id", id}, {"kind", "alternative"}, {"name", "Oak floor"}, {"imageHash", nullptr},
                     {"data", "not json"}, {"sourceNote", nullptr}, {"createdAt", "2025-04-05T06:07:08+00:00"},
                     {"updatedAt", "2025-04-05T06:07:08+00:00"}}));
  EXPECT_EQ(ok("filed_assets_list", {{"kind", nullptr}, {"query", nullptr}}), Json::array({a}));
  // An image the library does not hold is refused by the table.
  Json e = err("filed_assets_create", {{"kind", "image"}, {"name", "Ghost"}, {"imageHash", "ab"}, {"data", "{}"}});
  EXPECT_EQ(e["tag"], "Sqlite");
  // Still one row: the refused insert left nothing behind.
  EXPECT_EQ(ok("filed_assets_list", {{"kind", nullptr}, {"query", nullptr}}).size(), 1u);
}

TEST_F(FiledAssetsTest, ListFiltersByKindAndMatchesTheQueryLiterally) {
  sign_in();
  for (const char* name : {"100% wool", "100 wool", "oak_floor", "oakXfloor", "back\\slash", "Øre", "øre"})
    create("image", name);
  create("product", "Oak table");
  create("alternative", "OAK chair");
  using V = std::vector<std::string>;
  // Unescaped, this would be a wildcard and return all seven images.
  EXPECT_EQ(names("image", "%"), V{"100% wool"});
  EXPECT_EQ(names("image", "_"), V{"oak_floor"});
  EXPECT_EQ(names("image", "\\"), V{"back\\slash"});
  // With no kind given, the search spans them all. The newest match leads, so the chair created
  // last comes first and oak_floor, the oldest, ends the list.
  EXPECT_EQ(names(nullptr, "oak"), (V{"OAK chair", "Oak table", "oakXfloor", "oak_floor"}));
  EXPECT_EQ(names(nullptr, "ø"), V{"øre"});  // only ASCII letters match in any case
  EXPECT_EQ(names("product", nullptr), V{"Oak table"});
  EXPECT_EQ(names("image", "").size(), 7u);
  // A kind that matches nothing gives an empty list here, whereas create refuses it with an error.
  EXPECT_EQ(names("Image", nullptr), V{});
  EXPECT_EQ(names("furniture", nullptr), V{});
}

TEST_F(FiledAssetsTest, DismissingHidesTheAssetAndAnUnknownIdIsNoError) {
  sign_in();
  const std::string id = create("image", "Oak")["id"];
  create("image", "Pine");
  EXPECT_TRUE(ok("filed_assets_delete", {{"id", "asset_none"}}).is_null());
  EXPECT_TRUE(ok("filed_assets_delete", {{"id", id}}).is_null());
  // The gap lets the final check tell which of the two deletes set the stamp.
  clock().advance_ms(5000);
  EXPECT_TRUE(ok("filed_assets_delete", {{"id", id}}).is_null());
  EXPECT_EQ(names(nullptr, nullptr), std::vector<std::string>{"Pine"});
  // Reads the table directly, since the list no longer shows the row. Finding it proves that a
  // delete marks the row and keeps it.
  auto dismissed = with_user_library(states().library, [&](db::Connection& c) {
    return testing::rows(c, "SELECT dismissed_at = updated_at, dismissed_at FROM filed_assets WHERE id = '" + id + "'");
  });
  EXPECT_EQ(dismissed[0][0], "1");
  // Equal to the present time, so the repeated delete stamped the row again.
  EXPECT_EQ(dismissed[0][1], format_rfc3339(clock().now()));
}

TEST(FiledAssetPattern, EscapesBackslashThenWildcards) {
  EXPECT_EQ(catalog::filed_assets::contains_pattern(""), "%%");
  // Unescaped for C++, a%b_c\d becomes %a\%b\_c\\d%. Backslashes must be doubled first, or those
  // added before % and _ would be doubled too.
  EXPECT_EQ(catalog::filed_assets::contains_pattern("a%b_c\\d"), "%a\\%b\\_c\\\\d%");
}

}  // namespace
}  // namespace mosk::library
