// Record reading rules: forms, presence, aliases, unknown keys, depth, round trips.
#include <gtest/gtest.h>

#include "test_records.h"

namespace mosk::json_test {
namespace json_records_test {

// The value read is thrown away: the caller gets the ReadError text, position included, or
// "(read)" when nothing was thrown. Another exception type is not caught, so it fails the test
// instead of passing for a message.
template <class T>
std::string text_error(std::string_view text) {
  try {
    json::read_text<T>(text);
  } catch (const json::ReadError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(JsonRecords, BothFormsAndPresence) {
  Selection s{"p1", "Chair"};
  EXPECT_EQ(json::read_text<Selection>(R"(["p1","Chair"])"), s);
  // The members stand in reverse order with an unknown nested one between them, so fields are
  // matched by key and the whole of x has to be stepped over.
  EXPECT_EQ(json::read_text<Selection>(R"({"productName":"Chair","x":[1,{"y":2}],"productId":"p1"})"), s);
  EXPECT_EQ(json::from_value<Selection>(json::parse(R"(["p1","Chair"])")), s);

  // Defaults fill the missing keys and the end of a short array; an optional
  // that is not defaulted must stand in the array (null allowed).
  Entry e = json::read_text<Entry>(R"({"path":"p","name":"n","opened":1})");
  EXPECT_EQ(e.share, 1.0);
  EXPECT_FALSE(e.note);
  EXPECT_EQ(json::read_text<Entry>(R"(["p","n",1,null])"), e);
  // Share, tags and pinned could all be defaulted, but note is the fourth element and has no
  // default, so three elements are too few. Column 11 is the closing bracket, where the shortage
  // shows.
  EXPECT_EQ(text_error<Entry>(R"(["p","n",1])"),
            "invalid length 3, expected struct RecentEntry with 7 elements at line 1 column 11");
  // Five elements reach as far as share; tags and pinned fall back to their defaults.
  EXPECT_EQ(json::from_value<Entry>(json::parse(R"(["p","n",1,"x",2])")).share, 2.0);

  // A floating field given an integer widens; it is written back with ".0".
  Entry wide = json::read_text<Entry>(R"({"path":"p","name":"n","opened":1,"share":3})");
  EXPECT_EQ(wide.share, 3.0);
  // Without the ".0" the text would read back as an integer, and the number kind would change on a
  // round trip.
  EXPECT_NE(json::to_text(wide).find("\"share\":3.0"), std::string::npos);
}

TEST(JsonRecords, KeysMatchExactlyAfterEscapes) {
  EXPECT_EQ(json::read_text<Version>(R"({"\u0069d":"a","label":"b"})").id, "a");
  // Keys are case sensitive: "Id" is skipped as unknown, and id is reported missing at the closing
  // brace, column 22, when no more members can come.
  EXPECT_EQ(text_error<Version>(R"({"Id":"a","label":"b"})"), "missing field `id` at line 1 column 22");
  Task t = json::read_text<Task>(R"({"task_id":"a","reason":"due_soon","position":"after"})");
  EXPECT_EQ(t.id, "a");
  EXPECT_EQ(t.digits, 3);
  EXPECT_EQ(t.position, RefPosition::After);
  // A null for an optional enum reads as no value; it is not looked up among the enum's names.
  EXPECT_EQ(json::from_value<Task>(json::parse(R"({"task_id":"a","reason":"overdue","position":null})")).id, "a");
}

TEST(JsonRecords, UnknownKeysAreCheckedButNotKept) {
  // Skipped values do not use the depth budget, but must be well-formed.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  // These 300 levels are far beyond the 127 that a kept value may reach below, so this passes only
  // if skipping does not count depth.
  EXPECT_EQ(text_error<Facts>("{\"skip\":" + deep + ",\"latest\":\"a\"}"), "(read)");
  EXPECT_EQ(text_error<Facts>(R"({"skip":[1,],"latest":"a"})"), "trailing comma at line 1 column 12");
  EXPECT_EQ(text_error<Facts>(R"({"skip":{"a" 1}})"), "expected `:` at line 1 column 14");
  EXPECT_EQ(text_error<Facts>(R"({"skip":tru})"), "expected ident at line 1 column 12");
  EXPECT_EQ(text_error<Facts>(R"({"skip":"\q"})"), "invalid escape at line 1 column 11");
  // An object needs a string key, so the second brace, at column 11, already ends the reading; the
  // remaining ones are never reached.
  EXPECT_EQ(text_error<Facts>("{\"skip\":[" + std::string(2000, '{')), "key must be a string at line 1 column 11");
  // Kept values (a free JSON field) do use it: 127 levels with the record's own.
  auto doc_at = [](int levels) {
    // The record's own brace is one level, hence levels - 1 brackets: doc_at(127) holds 126 of
    // them.
    return "{\"body\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(text_error<Doc>(doc_at(127)), "(read)");
  // The prefix {"body": takes 8 columns and 127 brackets follow, so column 8 + 127 = 135 is the
  // bracket that opens level 128.
  EXPECT_EQ(text_error<Doc>(doc_at(128)), "recursion limit exceeded at line 1 column 135");
}

TEST(JsonRecords, ThreeStateFields) {
  Clearable none = json::from_value<Clearable>(json::parse("{}"));
  EXPECT_TRUE(none.unit.absent());
  EXPECT_TRUE(none.tolerance_pct.absent());
  Clearable clear = json::from_value<Clearable>(json::parse(R"({"unit":null})"));
  EXPECT_TRUE(clear.unit.is_null());
  EXPECT_TRUE(clear.tolerance_pct.absent());
  // A short array leaves the tail absent instead of failing, unlike a plain optional. The null
  // sets unit to null and tolerance_pct stays absent, the same as {"unit":null}.
  Clearable arr = json::from_value<Clearable>(json::parse("[null]"));
  EXPECT_EQ(arr, clear);
  Clearable set = json::read_text<Clearable>(R"({"tolerancePct":2})");
  EXPECT_TRUE(set.tolerance_pct.has_value());
  EXPECT_EQ(set.tolerance_pct.value, 2.0);
  EXPECT_EQ(text_error<Clearable>(R"({"unit":5})"), "invalid type: integer `5`, expected a string at line 1 column 9");
  // The record has two fields, so a third array element is refused, not ignored.
  EXPECT_THROW(json::from_value<Clearable>(json::parse("[null,1,2]")), json::ReadError);
}

TEST(JsonRecords, OpenPartKeepsUnknownMembers) {
  // The key zed comes twice on purpose: for unknown members the later value wins, so [1] gives way
  // to true.
  Clip c = json::read_text<Clip>(R"({"zed":[1],"id":"c1","name":"T","alpha":{"b":1,"a":2},"zed":true})");
  EXPECT_EQ(c.title, "T");
  EXPECT_EQ(json::write_json(c.extra), R"({"alpha":{"a":2,"b":1},"zed":true})");
  // Known fields come first under their main key, so what was read as name is written as title;
  // the kept members follow.
  EXPECT_EQ(json::to_text(c), R"({"id":"c1","title":"T","alpha":{"a":2,"b":1},"zed":true})");
  // An array has no keys under which unknown members could be kept, so this record refuses the
  // form before reading any element, hence column 0.
  EXPECT_EQ(text_error<Clip>(R"(["c1"])"), "invalid type: sequence, expected struct CloudClip at line 1 column 0");
  EXPECT_EQ(json::from_value<Clip>(json::parse(R"({"id":"c1","k":1})")).extra, json::parse(R"({"k":1})"));
}

TEST(JsonRecords, TaggedForms) {
  // The tag comes after the member it governs, so the reader cannot count on seeing type first.
  EXPECT_EQ(json::read_text<Scope>(R"({"room":"K","type":"room"})"), Scope(ScopeRoom{"K"}));
  EXPECT_EQ(json::read_text<Scope>(R"({"type":"project","room":"K"})"), Scope(ScopeProject{}));
  // In array form the tag is the first element and the fields of the chosen alternative follow it.
  EXPECT_EQ(json::read_text<Scope>(R"(["room","K"])"), Scope(ScopeRoom{"K"}));
  EXPECT_EQ(json::from_value<Scope>(json::parse(R"(["project"])")), Scope(ScopeProject{}));
  // Room is unknown to the project alternative, so it is dropped on reading and does not come back
  // on writing.
  EXPECT_EQ(json::to_text(json::read_text<Scope>(R"({"type":"project","room":"K"})")), R"({"type":"project"})");
}

TEST(JsonRecords, RoundTrips) {
  // The strings carry a quote, backslashes, a control byte, a newline and multibyte characters, so
  // a fault in escaping on either side breaks equality.
  Entry full{"C:\\p\\\"q\".mosk", "Ærlig \x01 navn", -42, "note\n", 0.000123, {"a", "", "\xE2\x82\xAC"}, true};
  Entry plain{"p", "n", 0, std::nullopt, 1e300, {}, false};
  Store store{{full, plain}};
  // Both readers must rebuild the same store from either layout: read_text straight from the text,
  // from_value by way of a parsed value.
  for (auto layout : {json::Layout::Compact, json::Layout::Pretty}) {
    std::string text = json::to_text(store, layout);
    EXPECT_EQ(json::read_text<Store>(text), store);
    EXPECT_EQ(json::from_value<Store>(json::parse(text)), store);
  }
  // 255 is the largest uint8_t, and 0.1f has no exact binary form, so its text must carry enough
  // digits to give back the same float.
  Task t{"t", DueReason::HighPriorityOnly, RefPosition::Before, 255, 0.1f};
  EXPECT_EQ(json::read_text<Task>(json::to_text(t)), t);
  Widget w{"W", ScopeRoom{"Bad"}, "#000"};
  EXPECT_EQ(json::read_text<Widget>(json::to_text(w)), w);
  Doc d{"D", json::parse(R"({"a":[1,-2,3.5,"x",null,true],"b":{}})"), {{"x", 1}, {"y", -1}}, {{"1", "v1"}}};
  EXPECT_EQ(json::read_text<Doc>(json::to_text(d, json::Layout::Pretty)), d);
  EXPECT_EQ(json::from_value<Doc>(json::to_value(d)), d);
  Clip c{"c", std::nullopt, json::parse(R"({"m":[{"n":1}]})")};
  EXPECT_EQ(json::read_text<Clip>(json::to_text(c)), c);
}

TEST(JsonRecords, ParsedMembersAreTakenInKeyOrder) {
  // Both members have the wrong type and productName is inserted first. The error names 2, the
  // value of productId, so insertion order does not decide which is met first.
  Json v;
  v["productName"] = 1;
  v["productId"] = 2;
  try {
    json::from_value<Selection>(v);
    FAIL();
  } catch (const json::ReadError& e) {
    // A parsed value has no text behind it, so the message ends without a line and column.
    EXPECT_STREQ(e.what(), "invalid type: integer `2`, expected a string");
  }
}

TEST(JsonRecords, TextThatIsNotUtf8IsWrittenReadable) {
  // The literal is split because b is a hex digit and would otherwise be taken into the \xC3
  // escape. Each of the two bad bytes becomes its own U+FFFD, three bytes in UTF-8.
  std::string written = json::to_text(std::string("a\xFF\xC3" "b"));
  EXPECT_EQ(written, "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(json::read_text<std::string>(written), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

struct Profile {
  std::string plan;
  std::optional<std::string> name;
  bool operator==(const Profile&) const = default;
};
inline auto json_record(json::Tag<Profile>) {
  // For plan, or_default covers a missing key and null_as_default covers an explicit null; name
  // needs neither, since an optional takes both as no value.
  return json::record<Profile>("UserProfile", json::field("plan", &Profile::plan).or_default().null_as_default(),
                               json::field("name", &Profile::name));
}

TEST(JsonRecords, NullAsDefault) {
  EXPECT_EQ(json::read_text<Profile>(R"({"plan":null,"name":null})"), Profile{});
  EXPECT_EQ(json::read_text<Profile>(R"({"name":"x"})").plan, "");
  // The null rule holds by position too: the first element is null, so plan becomes empty.
  EXPECT_EQ(json::from_value<Profile>(json::parse(R"([null,"n"])")), (Profile{"", "n"}));
  EXPECT_EQ(json::read_text<Profile>(R"(["pro",null])").plan, "pro");
}

TEST(JsonRecords, ExpectationTexts) {
  EXPECT_EQ(json::expectation<std::string>(), "a string");
  EXPECT_EQ(json::expectation<uint8_t>(), "u8");
  EXPECT_EQ(json::expectation<int64_t>(), "i64");
  EXPECT_EQ(json::expectation<std::vector<int>>(), "a sequence");
  EXPECT_EQ(json::expectation<Selection>(), "struct LibrarySelection");
}

}  // namespace
}  // namespace mosk::json_test

namespace mosk::json_test {
namespace json_records_test {

// A record as a value is what reading its text back gives: same members,
// same order, same number kinds, so it is written out the same.
TEST(JsonRecords, ValueIsTheTextReadBack) {
  Store store;
  // Negative zero equals zero in a number comparison, so only the text comparison at the end can
  // notice a lost sign.
  store.entries.push_back({"/p/a.mosk", "A \"quoted\"\n", -42, std::nullopt, -0.0, {"x", "y"}, true});
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must stay an integer
  // throughout. The bad byte must be replaced in the value just as it is in the text.
  store.entries.push_back({"bad \xff utf-8", "", 9'007'199'254'740'993, "note", 1e16, {}, false});
  // JSON has no NaN, so the value form must hold the same substitute that the text form writes.
  store.entries.push_back({"", "", 0, "", std::numeric_limits<double>::quiet_NaN(), {}, false});
  store.entries.push_back({"", "", 7, "", 0.1 + 0.2, {}, false});
  // Widened to double, 0.1f is 0.10000000149011612, so the value and the text must settle on the
  // same number.
  Task task{"t", DueReason::DueSoon, RefPosition::After, 255, 0.1f};

  for (const Json& v : {json::to_value(store), json::to_value(task), json::to_value(std::vector<Task>{task, task})}) {
    SCOPED_TRACE(json::write_json(v));
    // Writing, parsing and writing again must give the same text, which fails if a number changes
    // kind on the way.
    EXPECT_EQ(json::write_json(v), json::write_json(Json::parse(json::write_json(v))));
  }
  EXPECT_EQ(json::to_value(store), Json::parse(json::to_text(store)));
  EXPECT_EQ(json::to_value(task), Json::parse(json::to_text(task)));
  // Stricter than comparing values, because member order, number kinds and the sign of zero all
  // show in the text.
  EXPECT_EQ(json::write_json(json::to_value(store)), json::to_text(store));
}

}  // namespace
}  // namespace mosk::json_test
