// The program's test seam `--library-user ID`: the library of that user is
// open from the start, the inbox's clippings moved into it; without it the
// program runs signed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mosk_process.h"
#include "library/user_library.h"
#include "support/temp_dir.h"

namespace mosk::library {
namespace {

class LibraryBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  }
  std::filesystem::path config() const { return dir_.path() / "config"; }

  // Runs the program on the configuration folder, feeds it the calls and
  // returns every line it wrote, once standard input is closed.
  std::vector<Json> run(std::vector<std::string> extra, const std::vector<std::string>& cmds) {
    std::vector<std::string> args{"--stdio", "--config-dir", config().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = testing::start_mosk(args, dir_.path(), dir_.path() / "mosk.log");
    int id = 0;
    for (const auto& cmd : cmds) child.send(Json{{"id", ++id}, {"cmd", cmd}, {"args", Json::object()}}.dump());
    child.close_input();
    std::vector<Json> lines;
    while (auto line = child.read_line()) lines.push_back(Json::parse(*line));
    return lines;
  }

  // The reply to call `id` among the lines.
  static Json answer(const std::vector<Json>& lines, int id) {
    for (const auto& line : lines)
      if (line.contains("id") && line["id"] == id) return line.value("ok", Json("<failed: " + line.dump() + ">"));
    return "<no answer>";
  }

  testing::TempDir dir_;
};

TEST_F(LibraryBridgeTest, TheNamedUsersLibraryAnswersAndSignedOutDoesNot) {
  {
    state::LibraryState state;
    ::testing::internal::CaptureStderr();
    open_for_user(state, config(), "u1");
    open_local_inbox(state, config());
    ::testing::internal::GetCapturedStderr();
    state.user_library.value->db.exec(
        "INSERT INTO product_categories (id, name, origin, position, hidden, created_at, updated_at)"
        " VALUES ('cat_lights', 'Lights', 'custom', 0, 0, 't', 't')");
    state.inbox.value->db.exec(
        "INSERT INTO pins (id, kind, created_at, updated_at) VALUES ('pin_a', 'link', 't', 't')");
  }
  const std::vector<std::string> calls{"product_categories_list", "byggesak_date_category_list"};

  auto signed_out = run({}, calls);
  ASSERT_EQ(signed_out.size(), 2u);
  EXPECT_EQ(answer(signed_out, 1), Json::array());
  EXPECT_EQ(answer(signed_out, 2)[0]["created_at"], "");

  auto signed_in = run({"--library-user", "u1"}, calls);
  ASSERT_EQ(signed_in.size(), 3u);
  EXPECT_EQ(signed_in[0], (Json{{"event", "pins:updated"}, {"payload", nullptr}}));
  EXPECT_EQ(answer(signed_in, 1)[0]["id"], "cat_lights");
  EXPECT_EQ(answer(signed_in, 2)[0]["created_at"], "2026-07-18T00:00:00Z");
  const std::string log = testing::read_text_file(dir_.path() / "mosk.log");
  EXPECT_NE(log.find("[library] moved 1 signed-out clip(s) in"), std::string::npos) << log;
}

}  // namespace
}  // namespace mosk::library
