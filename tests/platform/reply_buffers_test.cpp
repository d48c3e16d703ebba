// Ready text is written into buffers kept between answers: one given back is
// written into again, and what stays kept is bounded, so a huge answer
// followed by small ones does not keep the huge buffer.
#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "platform/reply.h"

namespace mosk::platform {
namespace {

// A list of `count` texts of 1,000 letters as ready text.
Json list_of(size_t count) {
  return reply::write_json_text(0, [&](json::Writer& w) {
    w.begin_array();
    const std::string letters(1000, 'x');
    for (size_t i = 0; i < count; ++i) {
      w.element();
      w.string_value(letters);
    }
    w.end_array();
  });
}

void drop_kept() {
  while (reply::kept_bytes() > 0) reply::take_buffer();
}

TEST(ReplyBuffers, AnAnswerGivenBackIsWrittenIntoAgain) {
  drop_kept();
  Json first = list_of(3000);  // about 3 MB
  const char* where = reply::byte_view(first).data();
  reply::recycle(first);
  EXPECT_TRUE(first.is_null());
  EXPECT_GE(reply::kept_bytes(), size_t{3'000'000});

  Json second = list_of(2000);
  EXPECT_EQ(reply::byte_view(second).data(), where);
  EXPECT_EQ(reply::kept_bytes(), 0u);  // in use
  EXPECT_EQ(reply::value_of(second).size(), 2000u);
}

TEST(ReplyBuffers, AHugeAnswerFollowedBySmallOnesDoesNotKeepItsBuffer) {
  drop_kept();
  Json huge = list_of(40'000);  // about 40 MB
  reply::recycle(huge);
  EXPECT_GE(reply::kept_bytes(), size_t{40'000'000});  // it may serve the next large answer

  for (int i = 0; i < 3; ++i) {
    Json small = list_of(2);
    EXPECT_EQ(reply::value_of(std::move(small)).size(), 2u);  // read back and given back
    EXPECT_LE(reply::kept_bytes(), reply::kKeepAlways);
  }
  // Several at once keep at most the few the bound allows.
  std::vector<Json> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(list_of(500));
  for (Json& a : answers) reply::recycle(a);
  EXPECT_LE(reply::kept_bytes(), reply::kKeptBuffers * reply::kKeepAlways);
}

TEST(ReplyBuffers, AnAnswerOfAnyOtherFormIsLeftAsItIs) {
  Json plain = Json{{"ok", 1}};
  reply::recycle(plain);
  EXPECT_EQ(plain, (Json{{"ok", 1}}));
}

}  // namespace
}  // namespace mosk::platform
