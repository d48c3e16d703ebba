// The open project's print settings through their two commands.
#include <gtest/gtest.h>

#include "json/record.h"
#include "json/writer.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace mosk::print_settings {
namespace project_print_settings_test {

// What a caller might send: the keys are in another order than the stored form, the margins are
// whole numbers, and includeCustomFields and showStatus are absent.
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

class PrintSettingsTest : public testing::HarnessTest {
 protected:
  void open_project() { open_seeded(); }
  template <class F>
  auto with_db(F&& f) {
    return state::with_conn(states().app, std::forward<F>(f));
  }
  // Writes the column directly, past the set command and its checks, so that a test can plant text
  // the command would refuse. No value stores NULL.
  void store_raw(std::optional<std::string> text) {
    with_db([&](db::Connection& c) { c.execute("UPDATE project SET print_settings = ?1", text); });
  }
  // The projectId must be present but is not matched against the open project, so \"any\" will do.
  Json get() { return ok("project_print_settings_get", {{"projectId", "any"}}); }
};

TEST_F(PrintSettingsTest, NoProjectOpen) {
  const Json no_project = testing::app_error("NoProjectOpen", "no project is currently open");
  EXPECT_EQ(err("project_print_settings_get", {{"projectId", "any"}}), no_project);
  EXPECT_EQ(err("project_print_settings_set", {{"projectId", "p"}, {"settings", json::parse(kSettings)}}), no_project);
}

TEST_F(PrintSettingsTest, NothingStoredReadsAsNull) {
  open_project();
  // NULL, empty text and blank text all mean that nothing is stored. The last case ends in a
  // no-break space, so trimming must cover Unicode blanks and not just ASCII ones.
  for (std::optional<std::string> stored : {std::optional<std::string>(), std::optional<std::string>(""),
                                            std::optional<std::string>("   "),
                                            std::optional<std::string>(" \n\u00a0")}) {
    store_raw(stored);
    EXPECT_EQ(get(), nullptr);
  }
  // No live project row at all.
  with_db([](db::Connection& c) { c.execute("UPDATE project SET deleted_at = 't', print_settings = '{'"); });
  // The planted \"{\" would fail to parse, so a null reply also shows that the deleted row is
  // skipped and its text is not read.
  EXPECT_EQ(get(), nullptr);
}

TEST_F(PrintSettingsTest, SetStoresCanonicalTextAndTheDatabaseTime) {
  open_project();
  // The id names another project, and the settings still go to the one that is open.
  EXPECT_EQ(ok("project_print_settings_set", {{"projectId", "another project"}, {"settings", json::parse(kSettings)}}),
            nullptr);
  auto [stored, updated] = with_db([](db::Connection& c) {
    auto st = c.prepare("SELECT print_settings, updated_at FROM project");
    st.step();
    return std::pair(st.get_text(0), st.get_text(1));
  });
  EXPECT_EQ(stored, kCanonical);
  ASSERT_EQ(updated.size(), 19u) << updated;  // YYYY-MM-DD HH:MM:SS
  // The blank between date and time is the form of SQLite's own datetime text; an RFC 3339 stamp
  // would have a \"T\" here.
  EXPECT_EQ(updated[10], ' ');
  EXPECT_EQ(json::write_json(get()), kCanonical);
}

TEST_F(PrintSettingsTest, GetRewritesAStoredTextInCanonicalOrder) {
  open_project();
  store_raw(std::string(kSettings));
  // Reading parses the text and writes it out again, so settings stored in an older layout reach
  // the caller complete and in the fixed order.
  EXPECT_EQ(json::write_json(get()), kCanonical);
}

TEST_F(PrintSettingsTest, UnreadableStoredTextIsInvalid) {
  open_project();
  // Three ways to fail under one message prefix: text that is not JSON, an object that lacks
  // required fields, and JSON that is not an object.
  for (std::string text : {std::string("{not json"), std::string(R"({"paperSize":"A4"})"), std::string("[1]")}) {
    store_raw(text);
    Json failure = err("project_print_settings_get", {{"projectId", "any"}});
    EXPECT_EQ(failure["tag"], "Invalid");
    EXPECT_TRUE(failure["message"].get<std::string>().starts_with("invalid input: invalid print_settings JSON: "))
        << failure.dump();
  }
}

TEST_F(PrintSettingsTest, ArgumentsThatDoNotReadRejectTheCall) {
  open_project();
  Json settings = json::parse(kSettings);
  Json without_footer = settings;
  // Unlike the two flags with defaults, footerText is required, and leaving it out rejects the
  // whole call.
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
    // A plain string means the arguments could not be read; errors raised by the command itself
    // are objects with a tag.
    EXPECT_TRUE(err("project_print_settings_set", args).is_string());
  }
  EXPECT_TRUE(err("project_print_settings_get", Json::object()).is_string());
  EXPECT_EQ(get(), nullptr);  // nothing was stored
}

}  // namespace
}  // namespace mosk::print_settings
