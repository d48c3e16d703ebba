// The written forms: number layout, escapes, compact and pretty layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "test_records.h"
#include "util/number_text.h"

namespace mosk::json_test {
namespace {

// Fixes the exact text that the JSON writer produces, for numbers, strings, free values and
// records. Numbers are checked against literal texts and then, over a wide range, against two
// independent ways of finding their digits. Free values and records are written in both compact
// and pretty form, and the tests show where the order of keys comes from: sorted by the parser, by
// insertion for values built in code, and by declaration for records.
TEST(JsonLayout, FloatsAndEscapes) {
  const std::vector<std::pair<double, std::string>> doubles = {
      {12.0, "12.0"},
      {250.0, "250.0"},
      {0.1, "0.1"},
      {12.5, "12.5"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-3.25, "-3.25"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [v, text] : doubles) EXPECT_EQ(json::to_text(v), text) << text;

  // A float needs its own digit search. Widened to double first, 0.1f would come out as
  // 0.10000000149011612.
  const std::vector<std::pair<float, std::string>> floats = {
      {0.1f, "0.1"},
      {16777216.0f, "16777216.0"},
      {1e16f, "1e+16"},
      {3.4028235e38f, "3.4028235e+38"},
      {1.0e-6f, "1e-6"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& [v, text] : floats) EXPECT_EQ(json::to_text(v), text) << text;

  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
  // before the minus is applied.
  EXPECT_EQ(json::to_text(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(json::to_text(uint64_t{18446744073709551615u}), "18446744073709551615");

  // The zero byte is added as a char, since a C string would end there. The slash, 0x7f and the
  // two multi-byte characters must pass through unescaped.
  const std::string raw = std::string("q\"b\\s/\b\t\n\f\r") + '\0' + "\x01\x1f\x7f\xC3\xA9\xE2\x80\xA8";
  EXPECT_EQ(json::to_text(raw),
            "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0000\\u0001\\u001f\x7f\xC3\xA9\xE2\x80\xA8\"");
  // And the reader turns every escape back.
  EXPECT_EQ(json::read_text<std::string>(json::to_text(raw)), raw);
  // The pair D83D DE00 joins into one code point beyond 16 bits, written as the four bytes F0 9F
  // 98 80.
  EXPECT_EQ(json::read_text<std::string>("\"\\u0070\\/\\uD83D\\uDE00\\u00e9\""), "p/\xF0\x9F\x98\x80\xC3\xA9");
}

// Whole values take a shorter path to their text than other doubles; the
// text must be the one the digit search gives, on both sides of its bounds.
TEST(JsonLayout, WholeFloatsAsTheDigitSearchWritesThem) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 10.0, 100.0, 2147483648.0, -2147483649.0,
                                1e14, 999999999999999.0, -999999999999999.0, 1e15, -1e15, 1e15 + 2, 9007199254740992.0,
                                -9007199254740993.0, 1e16, 1e300, 0.5, -0.5, 1.0000000000000002, 123456.75};
  // Runs through 1, 10, 73, 514 and on up to 1e15, with negatives. Below that bound a quarter can
  // still be added exactly, so each whole value has a neighbour with a fraction.
  for (double v = 1; v < 1e15; v = v * 7 + 3) {
    values.push_back(v);
    values.push_back(-v);
    values.push_back(v + 0.25);
  }
  for (const double v : values) {
    const std::string text = format_float_json(v);
    EXPECT_EQ(json::to_text(v), text) << text;
    // The shortest round-trip digits, as the standard library's search gives
    // them, are the text's digits: the whole-number shortcut keeps to them.
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string digits;
    for (const char* p = buf; p < end && *p != 'e'; ++p)
      if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
    std::string text_digits;
    for (char c : text.substr(0, text.find('e')))
      if (std::isdigit(static_cast<unsigned char>(c))) text_digits += c;
    // Leaves the significant digits alone: 1000000000000000.0 and 1e+15 both become "1", and 0.5
    // turns from "05" into "5". The min keeps one digit when all are zero.
    auto trim = [](std::string d) {
      d.erase(0, std::min(d.find_first_not_of('0'), d.size() - 1));
      while (d.size() > 1 && d.back() == '0') d.pop_back();
      return d;
    };
    EXPECT_EQ(trim(text_digits), trim(digits)) << text;
    // Equal digits could still hide a misplaced point or a wrong exponent, so the text is also
    // read back as a number.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(JsonLayout, CompactAndPretty) {
  // The keys arrive as d, a, c, b, f and leave sorted.
  Json v = json::parse(R"({"d":[1,{"e":null}],"a":1,"c":{},"b":[],"f":"x"})");
  EXPECT_EQ(json::write_json(v), R"({"a":1,"b":[],"c":{},"d":[1,{"e":null}],"f":"x"})");
  EXPECT_EQ(json::write_json(v, json::Layout::Pretty),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [],\n"
            "  \"c\": {},\n"
            "  \"d\": [\n"
            "    1,\n"
            "    {\n"
            "      \"e\": null\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\"\n"
            "}");
  EXPECT_EQ(json::write_json(Json::array(), json::Layout::Pretty), "[]");

  // The share is set to 3 but written as 3.0, and the empty note is written as null rather than
  // left out.
  Entry e{"/p/a.mosk", "A", 7, std::nullopt, 3, {}, false};
  EXPECT_EQ(json::to_text(e),
            R"({"path":"/p/a.mosk","name":"A","opened":7,"note":null,"share":3.0,"tags":[],"pinned":false})");
  EXPECT_EQ(json::to_text(Store{{e}}, json::Layout::Pretty),
            "{\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"path\": \"/p/a.mosk\",\n"
            "      \"name\": \"A\",\n"
            "      \"opened\": 7,\n"
            "      \"note\": null,\n"
            "      \"share\": 3.0,\n"
            "      \"tags\": [],\n"
            "      \"pinned\": false\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsonLayout, ValuesBuiltInCodeKeepTheirOrderUnlessSorted) {
  Json v;
  v["zeta"] = 1;
  v["alpha"] = {{"y", 2}, {"x", 3.0}};
  EXPECT_EQ(json::write_json(v), R"({"zeta":1,"alpha":{"y":2,"x":3.0}})");
  // Sorting reaches nested objects too: x now comes before y inside alpha.
  json::sort_keys(v);
  EXPECT_EQ(json::write_json(v), R"({"alpha":{"x":3.0,"y":2},"zeta":1})");
}

TEST(JsonLayout, TaggedAndSkippedFields) {
  // An empty color is left out altogether, and the scope's type comes before its own fields.
  Widget w{"Plan", ScopeRoom{"Kitchen"}, std::nullopt};
  EXPECT_EQ(json::to_text(w), R"({"title":"Plan","scope":{"type":"room","room":"Kitchen"}})");
  w.scope = ScopeProject{};
  w.color = "#fff";
  EXPECT_EQ(json::to_text(w), R"({"title":"Plan","scope":{"type":"project"},"color":"#fff"})");
}

}  // namespace
}  // namespace mosk::json_test
