// Claims read from an access token and what they fill into a profile.
#include "auth/profile.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "util/base64.h"

namespace mosk::auth {
namespace {

// Checks how claims are read from the middle part of an access token and how they fill the gaps in
// a UserProfile. b64url turns text into unpadded URL-safe base64, and token_with sets it between a
// fixed header and signature, so the claims text alone decides the result. Both tests run tables:
// the first compares jwt_claims with the expected JSON or nullopt, the second runs fill_from_jwt
// on a copy of a profile and compares the whole profile.
std::string b64url(std::string_view text) {
  std::string out = base64_encode(text);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string token_with(std::string_view claims) { return "eyJhbGciOiJIUzI1NiJ9." + b64url(claims) + ".sig"; }

TEST(JwtClaims, OnlyAnUnpaddedUrlSafeJsonMiddlePartGivesClaims) {
  // {"sub":"u1"} is 12 bytes: no padding either way. {"sub":"u12"} needs it.
  const std::string padded_payload = base64_encode(R"({"sub":"u12"})");
  // 13 bytes leave one over after four groups of three, so the encoding ends in "==". Without
  // padding the case below would prove nothing.
  ASSERT_EQ(padded_payload.back(), '=');
  struct Case {
    std::string token;
    std::optional<Json> claims;
  };
  // The rejected tokens fail for different reasons: no dot, characters outside the alphabet,
  // padding, text that is not JSON, and an empty middle part. "h" as header shows that the first
  // part is not parsed.
  const std::vector<Case> cases = {
      {token_with(R"({"sub":"u1","email":"a@b.no"})"), json::parse(R"({"sub":"u1","email":"a@b.no"})")},
      {"h." + b64url(R"({"sub":"u1"})"), Json{{"sub", "u1"}}},  // no second dot: the rest
      {"no-dots-at-all", std::nullopt},
      {"h.$$$.s", std::nullopt},
      {"h." + padded_payload + ".s", std::nullopt},
      {"h." + b64url("not json") + ".s", std::nullopt},
      {"h..s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(jwt_claims(c.token), c.claims) << c.token;
  EXPECT_EQ(jwt_sub(token_with(R"({"sub":"u1"})")), "u1");
  // A number is not turned into the text "7"; a sub of another type counts as none.
  EXPECT_EQ(jwt_sub(token_with(R"({"sub":7})")), std::nullopt);
  EXPECT_EQ(jwt_sub("x"), std::nullopt);
}

TEST(JwtClaims, FillTakesOnlyWhatIsMissingAndOnlyStrings) {
  const std::string token =
      token_with(R"({"email":"c@x.no","user_metadata":{"full_name":"Claire Full","name":"Claire"}})");
  struct Case {
    UserProfile in;
    std::string token;
    UserProfile out;
  };
  // An empty email counts as missing, and so does a display name that is nullopt or "".
  // "full_name" goes before "name", which is used only when "full_name" is not there at all. The
  // last field is not filled from the token in any case.
  const std::vector<Case> cases = {
      {{"u", "", std::nullopt, std::nullopt}, token, {"u", "c@x.no", "Claire Full", std::nullopt}},
      {{"u", "me@x.no", "", "Shown"}, token, {"u", "me@x.no", "Claire Full", "Shown"}},
      {{"u", "me@x.no", "Mine", std::nullopt}, token, {"u", "me@x.no", "Mine", std::nullopt}},
      // "full_name" exists but is no string: "name" is not looked at.
      {{"u", "", std::nullopt, std::nullopt},
       token_with(R"({"email":5,"user_metadata":{"full_name":null,"name":"N"}})"),
       {"u", "", std::nullopt, std::nullopt}},
      {{"u", "", std::nullopt, std::nullopt},
       token_with(R"({"user_metadata":{"name":"N"}})"),
       {"u", "", "N", std::nullopt}},
      {{"u", "", std::nullopt, std::nullopt}, "garbage", {"u", "", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    UserProfile p = c.in;
    fill_from_jwt(p, c.token);
    // Comparing whole profiles also catches a change to a field that should have been left alone.
    EXPECT_EQ(p, c.out) << c.token;
  }
}

}  // namespace
}  // namespace mosk::auth
