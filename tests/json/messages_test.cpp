// Every reading message with the position it is reported at.
#include <gtest/gtest.h>

#include <functional>

#include "test_records.h"

namespace mosk::json_test {
namespace json_messages_test {

// Feeds faulty JSON to the reader and compares the complete message, position included. The same
// types are read in two ways: straight from text, where a message ends in a line and column, and
// from an already parsed value, where the position is gone and some wordings differ. Two helpers
// turn either outcome into a string, so that tables can list success and failure side by side. The
// last test covers the variant of the parser that records repeated keys.
template <class T>
std::string text_error(std::string_view text) {
  try {
    json::read_text<T>(text);
  } catch (const json::ReadError& e) {
    return e.what();
  }
  // Stands for success, so an input that should be accepted can sit in the same table as the
  // faulty ones.
  return "(read)";
}

// Parses to a free value first and converts afterwards. By then repeated keys have been merged,
// which is why some inputs that fail from text succeed here.
template <class T>
std::string value_error(std::string_view text) {
  try {
    json::from_value<T>(json::parse(text));
  } catch (const json::ReadError& e) {
    return e.what();
  }
  return "(read)";
}

// Balanced brackets, so depth is the one thing that can go wrong with them.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct Case {
  std::string text;
  std::string message;
};

TEST(JsonMessages, SyntaxOfFreeValues) {
  // Lines count from 1, and the column is the number of bytes taken on that line: 0 for empty
  // input, and 0 again right after a line break. Some faults are noticed later than they occur. In
  // the case with the byte FF at column 3, column 4 is reported, because the encoding is checked
  // once the closing quote has been read.
  const std::vector<Case> cases = {
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[trux]", "expected ident at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"@", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e999]", "number out of range at line 1 column 9"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[\n1,\n2 3]", "expected `,` or `]` at line 3 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
      {std::string(127, '[') + "{", "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Json>(c.text), c.message) << c.text;
  // 127 levels are accepted and the 128th fails, whether it opens a list or an object, as the last
  // two cases above show.
  EXPECT_EQ(text_error<Json>(nested(127)), "(read)");
}

TEST(JsonMessages, RecordsFromText) {
  // Column 14 is the closing brace of the inner record: a field counts as missing once its object
  // ends, not at the end of the text.
  EXPECT_EQ(text_error<Store>("{\"entries\":[{}]}"), "missing field `path` at line 1 column 14");
  // The repeat is reported at the end of the second key, column 23, before its value is read.
  EXPECT_EQ(text_error<Facts>("{\"latest\":null,\"latest\":null}"), "duplicate field `latest` at line 1 column 23");
  EXPECT_EQ(text_error<Version>("[1]"), "invalid type: integer `1`, expected a string at line 1 column 2");
  // A record may also be written as a list of its fields in order, so an empty list is a record
  // that is too short, not a wrong type.
  EXPECT_EQ(text_error<Store>("[]"), "invalid length 0, expected struct RecentStore with 1 element at line 1 column 2");
  EXPECT_EQ(text_error<Store>("{\"entries\":[]} x"), "trailing characters at line 1 column 16");
  EXPECT_EQ(text_error<Store>("{\"entries\":[]} \n\t\r"), "(read)");
  EXPECT_EQ(text_error<Store>("\xEF\xBB\xBF{\"entries\":[]}"), "expected value at line 1 column 1");
  EXPECT_EQ(text_error<Selection>("[\"a\"]"),
            "invalid length 1, expected struct LibrarySelection with 2 elements at line 1 column 5");
  // The third element is refused where it begins, at column 10. The same list read from a parsed
  // value gives a message about its length instead.
  EXPECT_EQ(text_error<Selection>("[\"a\",\"b\",\"c\"]"), "trailing characters at line 1 column 10");
  EXPECT_EQ(text_error<Selection>("[\"a\",\"b\",]"), "trailing comma at line 1 column 10");
  // A list or map in place of a simple value is reported just before its bracket, here at the
  // comma in column 5.
  EXPECT_EQ(text_error<Selection>("[\"a\",[1]]"), "invalid type: sequence, expected a string at line 1 column 5");
  EXPECT_EQ(text_error<Selection>("5"), "invalid type: integer `5`, expected struct LibrarySelection at line 1 column 1");
  EXPECT_EQ(text_error<Selection>("\"x\""),
            "invalid type: string \"x\", expected struct LibrarySelection at line 1 column 3");
  EXPECT_EQ(text_error<Store>("{\"entries\":5}"), "invalid type: integer `5`, expected a sequence at line 1 column 12");
  EXPECT_EQ(text_error<Store>("{\"entries\":[{\"path\":null}]}"),
            "invalid type: null, expected a string at line 1 column 24");
  EXPECT_EQ(text_error<Store>("{\"entries\":[true]}"),
            "invalid type: boolean `true`, expected struct RecentEntry at line 1 column 16");
  EXPECT_EQ(text_error<Store>("{\"entries\":[{}]  }"), "missing field `path` at line 1 column 14");
  // With a space before the colon the column moves from 23 to 24, as the reader passes over the
  // blank to look for the colon first.
  EXPECT_EQ(text_error<Facts>("{\"latest\":null,\"latest\" :1}"), "duplicate field `latest` at line 1 column 24");
  EXPECT_EQ(text_error<Facts>("{\"latest\":nil}"), "expected ident at line 1 column 12");
  // A second spelling fills the same field; naming it twice is a repeat.
  EXPECT_EQ(text_error<Task>("{\"id\":\"a\",\"task_id\":\"b\"}"), "duplicate field `id` at line 1 column 19");
}

TEST(JsonMessages, ValuesFromText) {
  // These 45 bytes come before each case, so a value after "digits": starts at column 55 and the
  // number 300 ends at 57.
  const std::string base = "{\"id\":\"t\",\"reason\":\"overdue\",\"position\":null,";
  const std::vector<Case> cases = {
      {"\"digits\":300}", "invalid value: integer `300`, expected u8 at line 1 column 57"},
      {"\"digits\":-1}", "invalid value: integer `-1`, expected u8 at line 1 column 56"},
      {"\"digits\":1.0}", "invalid type: floating point `1.0`, expected u8 at line 1 column 57"},
      {"\"digits\":1e3}", "invalid type: floating point `1000.0`, expected u8 at line 1 column 57"},
      {"\"digits\":\"3\"}", "invalid type: string \"3\", expected u8 at line 1 column 57"},
      {"\"weight\":true}", "invalid type: boolean `true`, expected f32 at line 1 column 58"},
      {"\"weight\":1e39}", "(read)"},
  };
  // The last case passes: 1e39 is beyond the largest f32, but a float field does not treat that as
  // an error. A u8 field refuses 1.0 and 1e3, although both are whole.
  for (const auto& c : cases) EXPECT_EQ(text_error<Task>(base + c.text), c.message) << c.text;
  EXPECT_EQ(text_error<int64_t>("1.0"), "invalid type: floating point `1.0`, expected i64 at line 1 column 3");
  // This number is too big for i64 but fits an unsigned 64-bit integer, so it is still an integer
  // with a wrong value. The next two fit neither kind, are read as floating point and so fail as a
  // wrong type, with rounded digits.
  EXPECT_EQ(text_error<int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(text_error<int64_t>("-9223372036854775809"),
            "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 20");
  EXPECT_EQ(text_error<uint64_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 20");
  // Both ends of the integer ranges must read without passing through a double, which could not
  // hold them exactly.
  EXPECT_EQ(json::read_text<int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(json::read_text<uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(json::read_text<int64_t>("-0"), 0);
  EXPECT_EQ(text_error<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  // Column 0, because the opening brace is looked at but not yet taken when the type turns out
  // wrong.
  EXPECT_EQ(text_error<std::string>("{}"), "invalid type: map, expected a string at line 1 column 0");
  // The message quotes the string in escaped form, so a line break inside it does not split the
  // message.
  EXPECT_EQ(text_error<double>("\"a\\nb\""), "invalid type: string \"a\\nb\", expected f64 at line 1 column 6");
  EXPECT_EQ(text_error<std::vector<int>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ((text_error<std::map<std::string, int>>("[]")), "invalid type: sequence, expected a map at line 1 column 0");
}

TEST(JsonMessages, Enumerations) {
  EXPECT_EQ(json::read_text<DueReason>("\"due_soon\""), DueReason::DueSoon);
  // A variant without data may also be written as an object with the variant as its single key and
  // null as its value. Both ways of reading accept it.
  EXPECT_EQ(json::read_text<DueReason>("{\"due_soon\":null}"), DueReason::DueSoon);
  EXPECT_EQ(json::from_value<DueReason>(json::parse("{\"due_soon\":null}")), DueReason::DueSoon);
  // Here a closing brace or a comma in the wrong place gives the general "expected value", and a
  // number as the key is described as a wrong variant identifier, not as a bad object key.
  const std::vector<Case> cases = {
      {"\"soon\"",
       "unknown variant `soon`, expected one of `overdue`, `due_soon`, `high_priority_only` at line 1 column 6"},
      {"{\"overdue\":1}", "invalid type: integer `1`, expected unit at line 1 column 12"},
      {"{\"overdue\":null,\"x\":1}", "expected value at line 1 column 15"},
      {"{\"overdue\":null", "EOF while parsing an object at line 1 column 15"},
      {"{1:null}", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {"{}", "expected value at line 1 column 2"},
      {"5", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[\"overdue\"]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<DueReason>(c.text), c.message) << c.text;
  // With two variants the message joins them with "or"; with three it lists them after "one of".
  EXPECT_EQ(text_error<RefPosition>("\"left\""), "unknown variant `left`, expected `before` or `after` at line 1 column 6");

  // A parsed object knows its size, so an empty one and one with two keys are both refused for not
  // having a single key, where reading from text stops at the byte that does not fit.
  const std::vector<Case> values = {
      {"\"soon\"", "unknown variant `soon`, expected one of `overdue`, `due_soon`, `high_priority_only`"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"{\"overdue\":null,\"due_soon\":null}", "invalid value: map, expected map with a single key"},
      {"{\"overdue\":1}", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : values) EXPECT_EQ(value_error<DueReason>(c.text), c.message) << c.text;
}

TEST(JsonMessages, TaggedEnumerations) {
  EXPECT_EQ(text_error<Scope>("{\"type\":1}"), "invalid type: integer `1`, expected variant identifier at line 1 column 9");
  EXPECT_EQ(text_error<Scope>("{\"type\":\"Room\",\"room\":\"a\"}"),
            "unknown variant `Room`, expected `project` or `room` at line 1 column 14");
  // The tag may come after other fields, so its absence is known only at the closing brace, column
  // 12.
  EXPECT_EQ(text_error<Scope>("{\"room\":\"a\"}"), "missing field `type` at line 1 column 12");
  EXPECT_EQ(text_error<Scope>("{\"type\":\"room\"}"), "missing field `room` at line 1 column 15");
  EXPECT_EQ(text_error<Scope>("{\"type\":\"room\",\"type\":\"room\"}"), "duplicate field `type` at line 1 column 21");
  // In list form the first element is the tag, and the lengths count what follows it: ["room"] has
  // length 0 where 1 is needed, and ["project",1] has length 1 where 0 is.
  EXPECT_EQ(text_error<Scope>("[\"room\"]"),
            "invalid length 0, expected struct variant ScheduleScope::Room with 1 element at line 1 column 8");
  EXPECT_EQ(text_error<Scope>("[\"project\",1]"), "invalid length 1, expected 0 elements in sequence at line 1 column 13");
  EXPECT_EQ(text_error<Scope>("5"), "invalid type: integer `5`, expected internally tagged enum ScheduleScope at line 1 column 1");
  EXPECT_EQ(value_error<Scope>("{\"type\":1}"), "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(value_error<Scope>("{\"room\":1}"), "missing field `type`");
  // Two elements follow the tag and the room variant takes one.
  EXPECT_EQ(value_error<Scope>("[\"room\",\"a\",\"b\"]"), "invalid length 2, expected 1 element in sequence");
}

TEST(JsonMessages, RecordsFromParsedValues) {
  // The whole list is at hand here, so the message can give its full length, 3.
  EXPECT_EQ(value_error<Selection>("[\"a\",\"b\",\"c\"]"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(value_error<Selection>("[\"a\"]"), "invalid length 1, expected struct LibrarySelection with 2 elements");
  EXPECT_EQ(value_error<Selection>("{\"productId\":\"a\"}"), "missing field `productName`");
  EXPECT_EQ(value_error<Selection>("null"), "invalid type: null, expected struct LibrarySelection");
  EXPECT_EQ(value_error<Store>("{\"entries\":[{}]}"), "missing field `path`");
  // Merging repeated keys does not help here: the two spellings are different keys, so both
  // survive parsing and meet in the same field.
  EXPECT_EQ(value_error<Task>("{\"id\":\"a\",\"task_id\":\"b\"}"), "duplicate field `id`");
  // A parsed number remembers whether it was written as an integer, so 1.0 is still refused.
  EXPECT_EQ(value_error<int64_t>("1.0"), "invalid type: floating point `1.0`, expected i64");
  EXPECT_EQ(value_error<int64_t>("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(value_error<uint8_t>("300"), "invalid value: integer `300`, expected u8");
  EXPECT_EQ(value_error<std::string>("[]"), "invalid type: sequence, expected a string");
  EXPECT_EQ(value_error<bool>("0"), "invalid type: integer `0`, expected a boolean");
  // Repeated keys in text keep the later value once parsed.
  auto facts = json::from_value<Facts>(json::parse("{\"latest\":\"a\",\"zz\":1,\"latest\":\"b\"}"));
  // Read straight from text, a record refuses a second "latest"; here the parser has already
  // reduced the two to one. The unknown key zz is passed over.
  EXPECT_EQ(facts.latest, "b");
}

TEST(JsonMessages, RepeatedKeysAreNotedWhereParsedValuesKeepOne) {
  // Each path leads from the root to the repeated key, with positions in lists written as decimal
  // text.
  struct Noted {
    std::string text;
    std::vector<json::KeyPath> repeats;
  };
  // A key is noted once however often it returns, as with the three a's. Repeats count within one
  // object: in "l" the k of the first element does not clash with the k of the second, which is
  // noted for its own repeat as l, 1, k.
  const std::vector<Noted> cases = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2})", {{"a"}}},
      {R"({"a":1,"a":2,"a":3})", {{"a"}}},
      {R"({"args":{"m":{"sku":"A","x":1,"sku":"B"}}})", {{"args", "m", "sku"}}},
      {R"({"l":[{"k":1},{"k":1,"z":0,"k":2}],"n":[[{"q":1,"q":1}]]})", {{"l", "1", "k"}, {"n", "0", "0", "q"}}},
  };
  for (const auto& c : cases) {
    std::vector<json::KeyPath> repeats;
    const Json noted = json::parse_noting_repeats(c.text, repeats);
    EXPECT_EQ(repeats, c.repeats) << c.text;
    // Noting repeats must not change the result: the value equals that of the ordinary parser,
    // with the later value kept.
    EXPECT_EQ(noted, json::parse(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace mosk::json_test
