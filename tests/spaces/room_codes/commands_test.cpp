// The room-code and reference-format commands through the dispatcher.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace mosk::testing {
namespace spaces_room_codes_commands_test {

// Sends room-code and reference-format commands by name and checks both the answer and what ends
// up in the database. A test starts with no project open, so errors raised before the project is
// needed can be seen; open_seeded() then supplies a project with twelve built-in room codes.
// Answers come back through call, ok or err, while prefix_of and meta read the stored rows
// directly, so a wrong answer and a wrong write show up separately. Refused calls are followed by
// a read that shows the earlier state still stands.
class RoomPrefixCommands : public HarnessTest {
 protected:
  std::vector<std::vector<std::string>> prefixes() {
    return build().select("SELECT room_name, prefix FROM room_prefixes ORDER BY room_name");
  }
  // Joins the stored name to its code so that one comparison also checks the spelling kept in the
  // row: asking for "kitchen" can give "KITCHEN=K". A room without a row gives "-".
  std::string prefix_of(const std::string& room) {
    auto r = build().select("SELECT room_name || '=' || prefix FROM room_prefixes WHERE room_name = '" + room + "'");
    return r.empty() ? "-" : r[0][0];
  }
  // Returns the answer's value whether the call succeeded or failed, so a test compares with null
  // for success or with an error object for a refusal.
  Json set(const std::string& room, const std::string& prefix) {
    return call("room_prefixes_set", {{"roomName", room}, {"prefix", prefix}}).value;
  }
};

Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }

// No project is open here, so a bad argument must be reported ahead of the missing project. The
// first row has both arguments empty and expects the room name's message, which fixes the order of
// the checks.
TEST_F(RoomPrefixCommands, ArgumentChecksComeFirstInOrder) {
  struct Case {
    const char *room, *prefix, *message;
  } cases[] = {
      {"", "", "room name cannot be empty"},
      {" \t", "B", "room name cannot be empty"},
      {"Bad", "  ", "prefix cannot be empty"},
      {"Bad", "ABCDE", "prefix must be 4 characters or fewer"},
      {"Bad", "B-1", "a room code uses letters and digits only"},
      {"Bad", "B 1", "a room code uses letters and digits only"},
  };
  for (const Case& c : cases) EXPECT_EQ(set(c.room, c.prefix), invalid(c.message)) << c.room << "/" << c.prefix;
  // Valid arguments pass the checks above and only then meet the missing project.
  EXPECT_EQ(set("Bad", "B1"), app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(RoomPrefixCommands, SetStoresTrimmedCapitalsAndReclaimsUnusedBuiltins) {
  open_seeded();
  // Taken before the first change and compared at the end: setting room codes adds no log entry
  // and leaves the project's updated_at alone.
  const auto log_before = last_log_id();
  const auto stamp = meta("updated_at");
  EXPECT_EQ(set("Bad", " bad "), Json(nullptr));
  EXPECT_EQ(prefix_of("Bad"), "Bad=BAD");
  EXPECT_EQ(set("Bad", "k1"), Json(nullptr));
  EXPECT_EQ(prefix_of("Bad"), "Bad=K1");
  EXPECT_EQ(set("Nordic", "ÆØÅ"), Json(nullptr));
  EXPECT_EQ(set("Nordic", "æøåb"), Json(nullptr));  // four characters, more than four bytes
  EXPECT_EQ(prefix_of("Nordic"), "Nordic=ÆØÅB");

  // Bathroom is unused: its built-in B goes to Bad.
  EXPECT_EQ(set("Bad", "B"), Json(nullptr));
  EXPECT_EQ(prefix_of("Bathroom"), "-");
  EXPECT_EQ(prefix_of("Bad"), "Bad=B");

  // Kitchen again, then in capitals: one row, the name as last sent.
  EXPECT_EQ(set("Kitchen", "K"), Json(nullptr));
  EXPECT_EQ(set("KITCHEN", "K"), Json(nullptr));
  EXPECT_EQ(prefix_of("kitchen"), "KITCHEN=K");
  EXPECT_EQ(last_log_id(), log_before);
  EXPECT_EQ(meta("updated_at"), stamp);
}

// The product's room is written "bathroom", yet it keeps the built-in Bathroom row in use, so B
// cannot be reclaimed.
TEST_F(RoomPrefixCommands, ACodeInUseByAnotherRoomIsRefused) {
  open_seeded();
  build().product("Basin", std::string("bathroom"));
  EXPECT_EQ(set("Bad", "b"), invalid("room code already used by another room"));
  EXPECT_EQ(prefix_of("Bathroom"), "Bathroom=B");
  EXPECT_EQ(prefix_of("Bad"), "-");
  EXPECT_EQ(set("Bad", "XY"), Json(nullptr));
  // Bad has no product, but its XY was set by hand, and only built-in codes are given up. The
  // clash is found after capitalising "xy".
  EXPECT_EQ(set("Other", "xy"), invalid("room code already used by another room"));
}

TEST_F(RoomPrefixCommands, DeleteAndList) {
  EXPECT_EQ(call("room_prefixes_list").value, app_error("NoProjectOpen", "no project is currently open"));
  open_seeded();
  Json list = ok("room_prefixes_list");
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[0], (Json{{"room_name", "Bathroom"}, {"prefix", "B"}}));
  EXPECT_EQ(list[11]["room_name"], "Utility");
  // In plain byte order "attic" would sort after the capitalised names; coming first shows that
  // the list ignores case.
  ok("room_prefixes_set", {{"roomName", "attic"}, {"prefix", "A"}});
  EXPECT_EQ(ok("room_prefixes_list")[0]["room_name"], "attic");

  // Delete does not trim the name, so " Kitchen " matches no row and still answers null. Case is
  // ignored, as the next delete shows.
  EXPECT_EQ(ok("room_prefixes_delete", {{"roomName", " Kitchen "}}), Json(nullptr));
  EXPECT_EQ(prefix_of("Kitchen"), "Kitchen=K");
  EXPECT_EQ(ok("room_prefixes_delete", {{"roomName", "kitchen"}}), Json(nullptr));
  EXPECT_EQ(prefix_of("Kitchen"), "-");
  EXPECT_EQ(ok("room_prefixes_delete", {{"roomName", "nowhere"}}), Json(nullptr));
  // Twelve built-in rows, plus attic, minus Kitchen.
  EXPECT_EQ(ok("room_prefixes_list").size(), 12u);
}

TEST_F(RoomPrefixCommands, FormatGetSetAndPreview) {
  open_seeded();
  const Json kDefault = {{"room_code", true}, {"position", "before"}, {"separator", ""}, {"digits", 2}};
  EXPECT_EQ(ok("ref_format_get"), kDefault);
  // Both the separator and the digits are wrong here; the separator is reported first.
  EXPECT_EQ(err("ref_format_set", {{"format", {{"room_code", true}, {"position", "after"}, {"separator", "/"}, {"digits", 7}}}}),
            invalid("separator must be none, a dash or a dot"));
  for (const char* sep : {"dash", "--"})
    EXPECT_EQ(err("ref_format_set", {{"format", {{"room_code", true}, {"position", "after"}, {"separator", sep}, {"digits", 2}}}}),
              invalid("separator must be none, a dash or a dot"));
  // The values just outside the accepted range of 1 to 4.
  for (int digits : {0, 5})
    EXPECT_EQ(err("ref_format_set", {{"format", {{"room_code", true}, {"position", "after"}, {"separator", "."}, {"digits", digits}}}}),
              invalid("digits must be between 1 and 4"));
  // None of the refused formats was stored, and reading the default did not store it either.
  EXPECT_EQ(meta("ref_code_format"), std::nullopt);

  const auto stamp = meta("updated_at");
  const Json after = {{"room_code", true}, {"position", "after"}, {"separator", "."}, {"digits", 3}};
  EXPECT_EQ(ok("ref_format_set", {{"format", after}}), Json(nullptr));
  EXPECT_EQ(ok("ref_format_get"), after);
  // Compared as text, so the order of the fields and the compact spelling matter too.
  EXPECT_EQ(meta("ref_code_format"), R"({"room_code":true,"position":"after","separator":".","digits":3})");
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_TRUE(log_rows().empty());

  // A format that does not read rejects the call before any work.
  Answer bad = call("ref_format_set", {{"format", {{"room_code", true}, {"position", "After"}, {"separator", ""}, {"digits", 2}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.is_string()) << bad.value.dump();
  // A whole number written as 2.0 is still refused: digits must be a JSON integer. As with
  // "After", the error is a plain string, not the error object that a failed range check gives.
  bad = call("ref_format_set", {{"format", {{"room_code", true}, {"position", "after"}, {"separator", ""}, {"digits", 2.0}}}});
  EXPECT_TRUE(bad.value.is_string()) << bad.value.dump();
  EXPECT_EQ(ok("ref_format_get"), after);
}

TEST_F(RoomPrefixCommands, PreviewNeedsNoProject) {
  auto preview = [&](bool room_code, const char* position, const char* sep, int digits, const char* code,
                     int64_t number) {
    return call("ref_format_preview",
                {{"format", {{"room_code", room_code}, {"position", position}, {"separator", sep}, {"digits", digits}}},
                 {"roomCode", code},
                 {"number", number}})
        .value;
  };
  EXPECT_EQ(preview(true, "before", "-", 3, " k ", 7), "K-007");
  EXPECT_EQ(preview(true, "after", ".", 3, " k ", 7), "007.K");
  EXPECT_EQ(preview(false, "before", "-", 3, " k ", 7), "007");
  // Digits is a minimum width: 12345 is kept whole under a width of 2.
  EXPECT_EQ(preview(true, "before", "", 2, "k", 12345), "K12345");
  // The minus sign counts towards the width, so -5 at width 3 gets a single zero.
  EXPECT_EQ(preview(false, "before", "", 3, "k", -5), "-05");
  EXPECT_EQ(preview(true, "before", "", 2, "k", 123), "K123");
  // An empty room code still counts: the separator stands before the number.
  EXPECT_EQ(preview(true, "before", "-", 2, "  ", 1), "-01");
  EXPECT_EQ(preview(true, "before", "/", 2, "k", 1), invalid("separator must be none, a dash or a dot"));
  EXPECT_EQ(preview(true, "before", "-", 9, "k", 1), invalid("digits must be between 1 and 4"));
  // Called directly because the helper's int64_t parameter would cut 1.5 down to 1.
  Answer fractional = call("ref_format_preview",
                           {{"format", {{"room_code", true}, {"position", "before"}, {"separator", ""}, {"digits", 2}}},
                            {"roomCode", "K"},
                            {"number", 1.5}});
  EXPECT_FALSE(fractional.ok);
  EXPECT_TRUE(fractional.value.is_string());
}

}  // namespace
}  // namespace mosk::testing
