// The open project's print settings through their two commands.
#include <gtest/gtest.h>

#include "state/project_access.h"
#include "db/project_fixture.h"
#include "error/app_error.h"
#include "dispatch/failure.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/headless_shell.h"
#include "project/commands.h"

namespace mosk::print_settings {
namespace {

constexpr std::string_view kSettings =
    R"({"showPageNumbers":true,"paperSize":"A4","orientation":"portrait","margins":{"top":20,"right":20,"bottom":20,)"
    R"("left":20},"fontFamily":"Inter","baseFontSize":11,"headingScale":1.4,"includeImages":true,)"
    R"("imageSize":"medium","includeCover":true,"includeProjectTotal":true,"includeRoomSubtotals":true,)"
    R"("includeDemandLines":true,"includeSourceUrls":true,"includeNotes":true,"headerText":"","footerText":"",)"
    R"("preset":"brief","coverNote":"Hi"})";

constexpr std::string_view kCanonical =
    R"({"paperSize":"A4","orientation":"portrait","margins":{"top":20.0,"right":20.0,"bottom":20.0,"left":20.0},)"
    R"("fontFamily":"Inter","baseFontSize":11.0,"headingScale":1.4,"includeImages":true,"imageSize":"medium",)"
    R"("includeCover":true,"includeProjectTotal":true,"includeRoomSubtotals":true,"includeDemandLines":true,)"
    R"("includeSourceUrls":true,"includeNotes":true,"includeCustomFields":true,"showStatus":false,)"
    R"("headerText":"","footerText":"","showPageNumbers":true,"coverNote":"Hi","preset":"brief"})";

class PrintSettingsTest : public ::testing::Test {
 protected:
  PrintSettingsTest() : shell_("/tmp", "/tmp", nullptr) {}

  void open_project() {
    auto conn = testing::project_at(37);
    conn.execute("INSERT INTO project (id, name, created_at, updated_at) VALUES ('p', 'P', 't', 't')");
    db::install_project(states_.app, ":memory:", std::move(conn));
  }
  template <class F>
  auto with_db(F&& f) {
    return db::with_conn(states_.app, std::forward<F>(f));
  }
  void store_raw(std::optional<std::string> text) {
    with_db([&](db::Connection& c) { c.execute("UPDATE project SET print_settings = ?1", text); });
  }
  Json call(std::string_view name, Json args) {
    for (const auto& h : project::commands()) {
      if (h.name != name) continue;
      dispatch::Ctx ctx{states_, shell_, "main", name};
      return h.handler(dispatch::Args(name, args), ctx);
    }
    ADD_FAILURE() << "no handler " << name;
    return nullptr;
  }
  Json get() { return call("project_print_settings_get", {{"projectId", "any"}}); }

  app::AppStates states_;
  platform::HeadlessShell shell_;
};

TEST_F(PrintSettingsTest, NoProjectOpen) {
  try {
    get();
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::NoProjectOpen);
  }
  EXPECT_THROW(call("project_print_settings_set", {{"projectId", "p"}, {"settings", json::parse(kSettings)}}),
               AppError);
}

TEST_F(PrintSettingsTest, NothingStoredReadsAsNull) {
  open_project();
  for (std::optional<std::string> stored : {std::optional<std::string>(), std::optional<std::string>(""),
                                            std::optional<std::string>("   "),
                                            std::optional<std::string>(" \n\u00a0")}) {
    store_raw(stored);
    EXPECT_EQ(get(), nullptr);
  }
  // No live project row at all.
  with_db([](db::Connection& c) { c.execute("UPDATE project SET deleted_at = 't', print_settings = '{'"); });
  EXPECT_EQ(get(), nullptr);
}

TEST_F(PrintSettingsTest, SetStoresCanonicalTextAndTheDatabaseTime) {
  open_project();
  EXPECT_EQ(call("project_print_settings_set", {{"projectId", "another project"}, {"settings", json::parse(kSettings)}}),
            nullptr);
  auto [stored, updated] = with_db([](db::Connection& c) {
    auto st = c.prepare("SELECT print_settings, updated_at FROM project");
    st.step();
    return std::pair(st.get_text(0), st.get_text(1));
  });
  EXPECT_EQ(stored, kCanonical);
  ASSERT_EQ(updated.size(), 19u) << updated;  // YYYY-MM-DD HH:MM:SS
  EXPECT_EQ(updated[10], ' ');
  EXPECT_EQ(json::write_json(get()), kCanonical);
}

TEST_F(PrintSettingsTest, GetRewritesAStoredTextInCanonicalOrder) {
  open_project();
  store_raw(std::string(kSettings));
  EXPECT_EQ(json::write_json(get()), kCanonical);
}

TEST_F(PrintSettingsTest, UnreadableStoredTextIsInvalid) {
  open_project();
  for (std::string text : {std::string("{not json"), std::string(R"({"paperSize":"A4"})"), std::string("[1]")}) {
    store_raw(text);
    try {
      get();
      FAIL() << text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
      EXPECT_TRUE(e.text().starts_with("invalid print_settings JSON: ")) << e.text();
    }
  }
}

TEST_F(PrintSettingsTest, ArgumentsThatDoNotReadRejectTheCall) {
  open_project();
  Json settings = json::parse(kSettings);
  Json without_footer = settings;
  without_footer.erase("footerText");
  const Json bad[] = {
      {{"settings", settings}},
      {{"projectId", 7}, {"settings", settings}},
      {{"projectId", "p"}},
      {{"projectId", "p"}, {"settings", Json::array()}},
      {{"projectId", "p"}, {"settings", without_footer}},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.dump());
    EXPECT_THROW(call("project_print_settings_set", args), dispatch::TextFailure);
  }
  EXPECT_THROW(call("project_print_settings_get", Json::object()), dispatch::TextFailure);
  EXPECT_EQ(get(), nullptr);  // nothing was stored
}

}  // namespace
}  // namespace mosk::print_settings
