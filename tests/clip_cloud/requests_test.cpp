// The revocation of clip tokens: its request, the id check and the failure
// mapping every clip request shares.
#include "clip_cloud/requests.h"

#include <gtest/gtest.h>

#include "support/account_fixture.h"

namespace mosk::testing {
namespace clip_cloud_requests_test {

const std::string kRevoke = "/rest/v1/rpc/revoke_clip_token";

class ClipCloudRequests : public AccountTest {};

TEST_F(ClipCloudRequests, RevokeSendsTheCommonHeadersAndTheIdAsGiven) {
  // A 204 without a body counts as success.
  backend_.script("POST", kRevoke, {ScriptedReply{204}});
  // A missing id is sent as an explicit null, as the first body below shows, and not left out of
  // the object.
  ASSERT_TRUE(clip_cloud::rpc_revoke_clip_token("tok-1", std::nullopt));
  const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  ASSERT_TRUE(clip_cloud::rpc_revoke_clip_token("tok-1", upper));
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"p_id":null})");
  EXPECT_EQ(requests[1].body, R"({"p_id":")" + upper + R"("})");
  http::Headers sent;
  // Host, Accept and Content-Length are left out of the comparison. The remaining headers must
  // match exactly and in this order, so a header added to the request has to be added here.
  for (const http::Header& h : requests[0].headers)
    if (h.name != "Host" && h.name != "Accept" && h.name != "Content-Length") sent.push_back(h);
  EXPECT_EQ(sent, (http::Headers{{"apikey", "test-anon-key"},
                                 {"Authorization", "Bearer tok-1"},
                                 {"User-Agent", "MoskZozorud/0.7.3"},
                                 {"Content-Type", "application/json"}}));
}

TEST_F(ClipCloudRequests, FailuresMapToUnauthorizedOrStatusAndBody) {
  // Each id breaks the check in its own way: too short, without hyphens, and with a "g" as its
  // last digit, which is not hexadecimal.
  for (const std::string bad : {"123", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g"}) {
    auto refused = clip_cloud::rpc_revoke_clip_token("tok", bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(clip_cloud::failure_text(refused.error()), "bad id");
  }
  // The id check comes before the network, so three refusals leave no request.
  EXPECT_TRUE(backend_.requests().empty());

  struct Case {
    ScriptedReply reply;
    std::string text;
    bool unauthorized;
  };
  // The body of a 401 is dropped for the fixed word; another error gives status and body, as in
  // "500: boom". Bytes that are not UTF-8 leave the part after the colon empty. The 200 succeeds
  // although its body is not JSON.
  const std::vector<Case> cases = {
      {ScriptedReply{401, {}, "nope"}, "unauthorized", true},
      {ScriptedReply{500, {}, "boom"}, "500: boom", false},
      {ScriptedReply{500, {}, "\xff\xfe"}, "500: ", false},
      {ScriptedReply{200, {}, "not read"}, "", false},
  };
  for (const Case& c : cases) {
    backend_.script("POST", kRevoke, {c.reply});
    auto answer = clip_cloud::rpc_revoke_clip_token("tok", std::nullopt);
    // An empty text marks the case that must succeed; there is then no error to read.
    if (c.text.empty()) {
      EXPECT_TRUE(answer) << c.reply.status;
      continue;
    }
    ASSERT_FALSE(answer) << c.reply.status;
    EXPECT_EQ(answer.error().unauthorized, c.unauthorized);
    EXPECT_EQ(clip_cloud::failure_text(answer.error()), c.text);
  }
  // Stays in force to the end of the test, so it comes last. Nothing is expected to listen on that
  // port, and the failure therefore has a text but no HTTP status.
  ScopedEnv dead("MOSK_SUPABASE_URL", std::string("http://127.0.0.1:1"));
  auto offline = clip_cloud::rpc_revoke_clip_token("tok", std::nullopt);
  ASSERT_FALSE(offline);
  EXPECT_FALSE(offline.error().unauthorized);
  EXPECT_FALSE(offline.error().text.empty());
}

}  // namespace
}  // namespace mosk::testing
