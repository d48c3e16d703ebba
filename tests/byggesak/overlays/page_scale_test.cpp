// The drawing scale of attachment pages.
#include <gtest/gtest.h>

#include "byggesak/overlays/overlay_test.h"

namespace mosk::testing {
namespace {

// get expects success and returns the value, while set hands back the whole answer so that tests
// can also look at refusals.
class PageScale : public OverlayTest {
 protected:
  Json get(const std::string& attachment_id, int64_t page) {
    return ok("byggesak_page_scale_get", {{"attachmentId", attachment_id}, {"pageIndex", page}});
  }
  // The ratio is taken as Json so that a test can send an integer, a fraction or a negative zero
  // just as it is.
  Answer set(const std::string& attachment_id, int64_t page, const Json& ratio) {
    return call("byggesak_page_scale_set", {{"attachmentId", attachment_id}, {"pageIndex", page}, {"ratio", ratio}});
  }
};

TEST_F(PageScale, APageWithoutAScaleReadsNull) {
  EXPECT_EQ(get(attachment, 0), nullptr);
  // Reading does not check the attachment, so an unknown id and a negative page give the same null
  // as a page never scaled.
  EXPECT_EQ(get("no-attachment", 3), nullptr);
  EXPECT_EQ(get(attachment, -1), nullptr);
}

TEST_F(PageScale, SettingAgainReplacesTheRatioInPlace) {
  clock().set("2025-02-01T00:00:00Z");
  // The ratio is sent as the integer 200 but comes back as 200.0, which the comparison of dumped
  // text below would tell apart.
  Json first = set(attachment, 0, 200).value;
  const std::string id = first["id"];
  EXPECT_EQ(first.dump(), Json({{"id", id}, {"attachment_id", attachment}, {"page_index", 0}, {"ratio", 200.0},
                                {"created_at", "2025-02-01T00:00:00+00:00"},
                                {"updated_at", "2025-02-01T00:00:00+00:00"}})
                              .dump());
  EXPECT_EQ(get(attachment, 0), first);
  clock().set("2025-02-02T00:00:00Z");
  Json second = set(attachment, 0, 100).value;
  // The second call updates the row already there: id and created_at stay, while the ratio and
  // updated_at change.
  EXPECT_EQ(second["id"], id);
  EXPECT_EQ(second["created_at"], "2025-02-01T00:00:00+00:00");
  EXPECT_EQ(second["updated_at"], "2025-02-02T00:00:00+00:00");
  EXPECT_EQ(second["ratio"], 100.0);
  // The same ratio once more still writes.
  clock().set("2025-02-03T00:00:00Z");
  EXPECT_EQ(set(attachment, 0, 100).value["updated_at"], "2025-02-03T00:00:00+00:00");
  // Even the first call, which inserts the row, is logged as an update. The log writes a whole
  // ratio without decimals, "200" where the answer has 200.0.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {"2025-02-01T00:00:00+00:00", "byggesak_page_scale", id, "update", {}, {}, "200", "manual"},
                            {"2025-02-02T00:00:00+00:00", "byggesak_page_scale", id, "update", {}, {}, "100", "manual"},
                            {"2025-02-03T00:00:00+00:00", "byggesak_page_scale", id, "update", {}, {}, "100", "manual"},
                        }));
  EXPECT_EQ(meta("updated_at"), "2025-02-03T00:00:00+00:00");
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_page_scale"), "1");
  EXPECT_TRUE(events().empty());
}

TEST_F(PageScale, RatiosAreLoggedInPlainDecimals) {
  // The small and large values are ones that default number formatting would write with an
  // exponent, such as 1e-07 or 1e+21.
  const std::pair<double, const char*> cases[] = {{1e-7, "0.0000001"}, {0.5, "0.5"}, {0.001, "0.001"},
                                                  {1e21, "1000000000000000000000"}, {2.5e-9, "0.0000000025"}};
  int64_t page = 0;
  for (const auto& [ratio, text] : cases) {
    // Each case goes to its own page, so it starts from a page without a scale.
    Json row = set(attachment, page++, ratio).value;
    EXPECT_EQ(row["ratio"], ratio);
    EXPECT_EQ(log_rows().back().new_value, text);
  }
}

TEST_F(PageScale, ARatioThatIsNotPositiveIsRefusedWithItsValue) {
  // Negative zero is not above zero, so it is refused, and its sign survives into the message as
  // "-0".
  const std::pair<Json, const char*> cases[] = {{0, "0"}, {-0.0, "-0"}, {-2, "-2"}, {-2.5, "-2.5"},
                                                {-1e-7, "-0.0000001"}};
  for (const auto& [ratio, text] : cases) {
    Answer a = set(attachment, 0, ratio);
    EXPECT_FALSE(a.ok);
    // The message uses the same plain decimals as the log, so -1e-7 reads "-0.0000001".
    EXPECT_EQ(a.value, invalid(std::string("byggesak_page_scale: ratio must be a positive, finite number (got ") +
                               text + ")"))
        << text;
  }
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_page_scale"), "0");
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(PageScale, PagesAndRevisionsKeepTheirOwnScales) {
  // A second attachment stands for a revision; its page 0 must not share a scale with page 0 of
  // the first.
  const std::string revision = new_attachment();
  set(attachment, 0, 100);
  set(attachment, 1, 50);
  set(attachment, -1, 20);  // stored as given
  set(revision, 0, 500);
  EXPECT_EQ(get(attachment, 0)["ratio"], 100.0);
  EXPECT_EQ(get(attachment, 1)["ratio"], 50.0);
  EXPECT_EQ(get(attachment, -1)["ratio"], 20.0);
  EXPECT_EQ(get(attachment, -1)["page_index"], -1);
  EXPECT_EQ(get(revision, 0)["ratio"], 500.0);
  // Four sets on four pairs of attachment and page give four rows, so none replaced another.
  EXPECT_EQ(one("SELECT count(DISTINCT id) FROM byggesak_page_scale"), "4");
}

TEST_F(PageScale, TheAttachmentRowMustExistButMayBeDeleted) {
  // The read for this id gives null, but a write has to insert a row that refers to the
  // attachment, and the foreign key stops it.
  Answer a = set("no-attachment", 0, 100);
  EXPECT_EQ(a.value, sqlite_error("FOREIGN KEY constraint failed"));
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_page_scale"), "0");
  EXPECT_TRUE(log_rows().empty());
  // A soft-deleted attachment still has its row, which is all the foreign key asks for.
  EXPECT_TRUE(set(new_attachment(/*deleted=*/true), 0, 100).ok);
}

TEST_F(PageScale, ArgumentsAreTyped) {
  Answer a = call("byggesak_page_scale_set", {{"attachmentId", attachment}, {"pageIndex", 1.5}, {"ratio", 2}});
  // The error is a plain string here, not an object. rfind with position 0 can match just at the
  // start, so this tests the beginning of the message and leaves its ending open.
  EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `pageIndex` for command `byggesak_page_scale_set`", 0), 0u)
      << a.value.dump();
  // A number sent as text is refused and not converted.
  a = call("byggesak_page_scale_set", {{"attachmentId", attachment}, {"pageIndex", 1}, {"ratio", "200"}});
  EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `ratio`", 0), 0u) << a.value.dump();
  a = call("byggesak_page_scale_get", {{"attachmentId", attachment}, {"pageIndex", 0.5}});
  EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `pageIndex`", 0), 0u) << a.value.dump();
}

TEST_F(PageScale, BothCommandsNeedAProject) {
  states().app.value.reset();
  const Json none = app_error("NoProjectOpen", "no project is currently open");
  // Reading would give null for an unknown attachment, so this error shows that the project is
  // checked before the lookup.
  EXPECT_EQ(err("byggesak_page_scale_get", {{"attachmentId", "a"}, {"pageIndex", 0}}), none);
  EXPECT_EQ(err("byggesak_page_scale_set", {{"attachmentId", "a"}, {"pageIndex", 0}, {"ratio", 2}}), none);
}

}  // namespace
}  // namespace mosk::testing
