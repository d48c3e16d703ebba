// The example files the build writes: each opens as a project, carries the
// example keys, and its row total is the one it was stamped with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/change_log.h"
#include "db/sqlite.h"
#include "example_project/example.h"
#include "example_project/untouched.h"
#include "project/store.h"
#include "support/harness.h"

namespace mosk::testing {
namespace {

class GeneratedExample : public HarnessTest {};

TEST_F(GeneratedExample, FilesOpenAndCarryTheirKeys) {
  for (std::string_view lang : example_project::kLanguages) {
    const auto built = std::filesystem::path(MOSK_EXAMPLE_DIR) / example_project::installed_file_name(lang);
    ASSERT_TRUE(std::filesystem::is_regular_file(built)) << built;
    const std::string copy = file(std::string(lang) + ".mosk");
    std::filesystem::copy_file(built, copy);
    {
      auto conn = db::Connection::open(copy, db::Connection::Mode::ReadOnly);
      EXPECT_TRUE(project::is_example(conn)) << lang;
      EXPECT_EQ(example_project::content_language(conn), lang);
      EXPECT_EQ(example_project::example_version(conn), 1);
      for (const char* key : {"example_project", "example_version", "example_built_at", "example_rows"})
        EXPECT_TRUE(db::meta_get(conn, key)) << lang << " " << key;
      EXPECT_EQ(db::meta_get(conn, "example_rows"), std::to_string(example_project::user_row_total(conn))) << lang;
      EXPECT_TRUE(example_project::is_untouched(conn)) << lang;
      EXPECT_GE(conn.query_int("SELECT COUNT(*) FROM spaces WHERE deleted_at IS NULL"), 8) << lang;
    }
    const Json opened = ok("file_open", {{"path", copy}});
    EXPECT_EQ(opened["project"]["name"], "Davad Oviraro") << lang;
    EXPECT_EQ(ok("example_project_is_open"), true) << lang;
    ok("file_close");
  }
}

}  // namespace
}  // namespace mosk::testing
