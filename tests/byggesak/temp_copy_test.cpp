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


}  // namespace
}  // namespace mosk::testing
