// A call's text read piece by piece, with its large data URLs decoded as
// they arrive: whatever the pieces, the call reads as its whole text does,
// faults included, and a string is decoded only when its bytes give back
// exactly the text it came as.
#include "platform/call_text.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace mosk::platform {
namespace platform_call_text_test {

constexpr size_t kFrom = 64;  // strings past 64 bytes are decoded

// `n` bytes of every value, in no simple order.
std::string bytes_of(size_t n, unsigned seed = 7) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 3)) & 0xff);
  return out;
}

std::string call_with(const std::string& url) {
  return R"({"id":1,"cmd":"plans_asset_store","args":{"dataUrl":")" + url + R"(","width":0,"height":0}})";
}

CallText read_in_pieces(std::string_view text, size_t piece, size_t depth) {
  CallText call(depth, kFrom);
  for (size_t at = 0; at < text.size(); at += piece) call.add(text.substr(at, piece));
  call.finish();
  return call;
}

struct Reading {
  Json value;
  std::vector<json::KeyPath> repeats;
  std::string fault;
  size_t decoded = 0;
};

Reading read_whole(std::string_view text) {
  Reading r;
  try {
    r.value = json::parse_noting_repeats(text, r.repeats);
  } catch (const json::ReadError& e) {
    r.fault = e.what();
  }
  return r;
}

// The call read, its decoded strings put back as text.
Reading read_as_given(CallText& call) {
  Reading r;
  try {
    r.value = call.read(r.repeats);
    const CallAttachments attachments = call.take_attachments();
    r.decoded = attachments.size();
    restore_texts(r.value, attachments);
  } catch (const json::ReadError& e) {
    r.fault = e.what();
  }
  return r;
}

TEST(CallText, ReadsAsTheWholeTextWhateverThePieces) {
  const std::string bytes = bytes_of(300);
  const std::string p0 = base64_encode(bytes), p1 = base64_encode(bytes_of(301)), p2 = base64_encode(bytes_of(302));
  ASSERT_TRUE(p1.ends_with("==") && p2.ends_with("=") && !p2.ends_with("=="));
  std::string spare_bits = p1;
  spare_bits[spare_bits.size() - 3] = 'R';  // "R==" leaves bits set
  std::string escaped = p0;
  escaped.insert(100, "\\/");
  std::string bad_byte = p0;
  bad_byte[150] = '*';
  const std::string url = "data:application/pdf;base64," + p0;
  struct Case {
    std::string text;
    size_t decoded;  // strings taken apart
    size_t depth = 2;
  };
  const Case cases[] = {
      {call_with(url), 1},
      {call_with("data:image/png;base64," + p1), 1},
      {call_with("data:image/png;base64," + p2), 1},
      {call_with("data:;base64," + p0), 1},  // an empty media type
      {call_with("data:text/plain;charset=utf-8;base64," + p0), 1},
      {R"({"args":{"files":[")" + url + R"(",")" + url + R"("],"n":1},"cmd":"x","id":"a"})", 2},
      {R"({"dataUrl":")" + url + R"(","width":0})", 1, 1},  // an HTTP body of arguments
      // A key given twice: the later value counts, and the repeat is noted.
      {R"({"id":1,"args":{"dataUrl":")" + url + R"(","dataUrl":")" + url + R"("}})", 2},
      // Kept as text.
      {call_with("data:application/pdf;base64," + bad_byte), 0},
      {call_with("data:application/pdf;base64," + escaped), 0},
      {call_with("data:application/pdf;base64," + p0.substr(0, 200) + "\\n" + p0.substr(200)), 0},
      {call_with("data:image/png;base64," + spare_bits), 0},
      {call_with("data:image/png;base64,QQ==" + p0), 0},
      {call_with("data:image/png;base64," + p0 + "A"), 0},
      {call_with("data:image/png;base64," + p0 + "==="), 0},
      {call_with("data:application/pdf," + p0), 0},
      {call_with("DATA:application/pdf;base64," + p0), 0},
      {call_with("data:imag\xc3\xa9/png;base64," + p0), 0},
      {call_with("data:image\\/png;base64," + p0), 0},
      {call_with("data:" + std::string(CallText::kHeadMax, 'm') + ";base64," + p0), 0},
      {call_with("data:;base64,QUJD"), 0},  // short
      {R"({"id":1,"args":{")" + url + R"(":1}})", 0},  // a key
      {R"({"id":1,"cmd":")" + url + R"("})", 0},      // not inside the arguments
      {R"({"id":")" + url + R"(","cmd":"x"})", 0},
      {R"([")" + url + R"("])", 1, 1},
      // Texts that do not read fail as they do whole.
      {R"({"id":1,"args":{"dataUrl":")" + url + R"(",}})", 0},
      {R"({"id":1,"args":{"dataUrl":")" + url + R"(" "x":1}})", 0},
      {R"({"id":1,"args":{"dataUrl":")" + url, 0},
      {R"({"id":1,"args":{"dataUrl":")" + url + "\x01" + R"("}})", 0},
      {R"({"id":1,"args":{"dataUrl":")" + url + R"("}}})", 0},
      {R"({"id":1,"args":{"dataUrl":")" + url + R"("}]})", 0},
  };
  for (const Case& c : cases) {
    const Reading whole = read_whole(c.text);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, size_t{4096}, c.text.size()}) {
      CallText call = read_in_pieces(c.text, piece, c.depth);
      EXPECT_EQ(call.given_text(), c.text) << piece << ": " << c.text;
      if (whole.fault.empty()) {
        // The decoded strings are not in the text.
        if (c.decoded > 0) {
          EXPECT_LT(call.text().size(), c.text.size() - p0.size()) << piece << ": " << c.text;
        } else {
          EXPECT_EQ(call.text(), c.text) << piece << ": " << c.text;
        }
      }
      const Reading got = read_as_given(call);
      EXPECT_EQ(got.fault, whole.fault) << piece << ": " << c.text;
      EXPECT_EQ(got.value, whole.value) << piece << ": " << c.text;
      EXPECT_EQ(got.repeats, whole.repeats) << piece << ": " << c.text;
      EXPECT_EQ(got.decoded, whole.fault.empty() ? c.decoded : 0) << piece << ": " << c.text;
    }
  }
}

TEST(CallText, ADecodedStringIsItsBytesAndTheTextKeepsAnEmptyStringInItsPlace) {
  const std::string bytes = bytes_of(100'001);
  const std::string text = call_with("data:application/pdf;base64," + base64_encode(bytes));
  for (size_t piece : {size_t{5}, size_t{65536}, text.size()}) {
    CallText call(2, kFrom);
    size_t most = 0;  // the most text held while the call came in
    for (size_t at = 0; at < text.size(); at += piece) {
      call.add(std::string_view(text).substr(at, piece));
      most = std::max(most, call.text().size());
    }
    call.finish();
    EXPECT_EQ(call.text(), call_with("")) << piece;
    if (piece < text.size()) {
      EXPECT_LT(most, 2 * kFrom + piece) << piece;
    }
    std::vector<json::KeyPath> repeats;
    const Json value = call.read(repeats);
    EXPECT_EQ(json::set_aside_index(value["args"]["dataUrl"]), 0u) << piece;
    const CallAttachments attachments = call.take_attachments();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0]->media_type(), "application/pdf");
    EXPECT_TRUE(attachments[0]->bytes.view() == bytes) << piece;
  }
}

// An HTTP body is read whole: the same, a slice at a time.
TEST(CallText, AWholeTextReadsAsItsPieces) {
  const std::string bytes = bytes_of(3'000'000);
  const std::string body = R"({"dataUrl":"data:image/png;base64,)" + base64_encode(bytes) + R"(","width":1})";
  CallText call = CallText::of_whole(body, 1);
  EXPECT_EQ(call.text(), R"({"dataUrl":"","width":1})");
  EXPECT_EQ(call.given_text(), body);
  const CallAttachments attachments = call.take_attachments();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_TRUE(attachments[0]->bytes.view() == bytes);
  EXPECT_EQ(attachments[0]->text(), "data:image/png;base64," + base64_encode(bytes));
}

}  // namespace platform_call_text_test
}  // namespace mosk::platform
