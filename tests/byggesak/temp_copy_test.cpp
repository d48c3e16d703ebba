// The permit files' temporary copies: names, and the start-up removal of
// copies older than a day.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "byggesak/temp_copy.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;
using byggesak::temp_copy::copy_name;
using byggesak::temp_copy::remove_stale;
using byggesak::temp_copy::safe_name;

TEST(PermitTempCopy, SafeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Plan: 1/2.PDF", "Plan_ 1_2.PDF"}, {"report", "report.pdf"}, {"", ".pdf"},     {"pdf", "pdf.pdf"},
      {"Søknad.pdf", "Søknad.pdf"},       {"a\nb", "a_b.pdf"},      {"年報.Pdf", "年報.Pdf"}, {"\xff.pdf", "_.pdf"},
  };
  for (auto [name, safe] : cases) EXPECT_EQ(safe_name(name, "pdf"), safe) << name;
  EXPECT_EQ(safe_name("photo.JPG", "jpg"), "photo.JPG");
  EXPECT_EQ(copy_name("mosk_byggesak_", "0123456789abcdef", "x", "pdf"), "mosk_byggesak_0123456789ab_x.pdf");
  // A hash from a foreign file cannot climb out of the folder.
  EXPECT_EQ(copy_name("mosk_byggesak_", "../../etc", "x", "pdf"), "mosk_byggesak_.._.._etc_x.pdf");
  EXPECT_EQ(copy_name("mosk_byggesak_", "ab", "x", "pdf"), "mosk_byggesak_ab_x.pdf");
}

TEST(PermitTempCopy, StartUpRemovesOnlyOurOldCopies) {
  TempDir dir;
  const fs::path d = dir.path();
  const Timestamp now{int64_t{1'800'000'000} * 1'000'000'000};
  auto make = [&](const std::string& name, int64_t age_hours) {
    write_file_bytes(d / name, "x");
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 1'800'000'000 - age_hours * 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  make("mosk_byggesak_0123_plan.pdf", 25);
  make("mosk_byggesak_filled_x_a.pdf", 48);
  make("mosk_byggesak_correspondence_1_b.png", 23);  // younger than a day
  make("mosk_preview_old.pdf", 48);                  // not ours here
  make("other.pdf", 48);
  fs::create_directory(d / "mosk_byggesak_folder");
  fs::create_symlink(d / "other.pdf", d / "mosk_byggesak_link.pdf");
  EXPECT_EQ(remove_stale(d, now), 2u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"mosk_byggesak_correspondence_1_b.png", "mosk_byggesak_folder",
                                            "mosk_byggesak_link.pdf", "mosk_preview_old.pdf", "other.pdf"}));
  EXPECT_EQ(remove_stale(d / "missing", now), 0u);
}

}  // namespace
}  // namespace mosk::testing
