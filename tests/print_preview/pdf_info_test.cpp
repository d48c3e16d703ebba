// The appended document-information update: its exact layout on a small
// trailer, the kept entries of the old dictionary, the files it leaves
// alone, two updates in a row, and a check of the result by qpdf.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "print_preview/pdf_info.h"
#include "support/classic_pdf.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace mosk::pdf_info {
namespace {

// A classic PDF with one page, its xref offsets computed, ending with
// `ending` after "%%EOF".
std::string small_pdf(std::string_view info_dict = "<< /Producer (Engine 1.0) /CreationDate (D:20240101) >>",
                      std::string_view ending = "\n") {
  // The information dictionary is the fourth object, the one "/Info 4 0 R" names. With objects 1
  // to 4 in use, an update of this PDF gets number 5, which the tests below look for as "5 0 obj".
  return mosk::testing::classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>", std::string(info_dict)},
                              "/Info 4 0 R /ID [<A1> <B2>]", ending);
}

TEST(PdfInfo, WorkedTrailer) {
  const std::string head = "%PDF-1.7\n2 0 obj\n<< /Producer 5 0 R /CreationDate (D:1) >>\nendobj\n";
  const std::string in = head + "trailer\n<< /Size 10 /Root 1 0 R /Info 2 0 R /ID [<A1> <B2>] >>\nstartxref\n4567\n%%EOF\n";
  // The title has text while creator and keywords are empty. An empty text is still written, as
  // the bare byte order mark <FEFF>.
  const auto out = append_info_update(in, {"Ab", "", ""});
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->starts_with(in));
  // The old /Size of 10 becomes the new object's number, and the new trailer says 11.
  // /CreationDate is carried over because it is a string in place. /Producer is the reference "5 0
  // R", not a string, and is left out.
  const std::string object = "10 0 obj\n<< /CreationDate (D:1) /Title <FEFF00410062> /Creator <FEFF> /Keywords <FEFF> >>\nendobj\n";
  // The input ends with a line feed, so the new object starts exactly at its old size. The new
  // xref section starts after that object, and the final startxref must name that second offset.
  const std::string o = std::to_string(in.size());
  const std::string x = std::to_string(in.size() + object.size());
  // The section holds a single entry, and its offset is padded with zeros to ten digits because
  // classic xref entries have a fixed width. /Prev takes the old startxref value, 4567, which
  // links back to the earlier table.
  EXPECT_EQ(out->substr(in.size()), object + "xref\n10 1\n" + std::string(10 - o.size(), '0') + o +
                                        " 00000 n \ntrailer\n<< /Size 11 /Root 1 0 R /Info 10 0 R /Prev 4567 /ID [<A1> <B2>] >>\nstartxref\n" +
                                        x + "\n%%EOF\n");
}

TEST(PdfInfo, KeptEntriesInOrderAndTextEncoding) {
  // The old dictionary has the date first, but the update writes /Producer before /CreationDate.
  // Both values are copied in their source form, so the hex string stays hex, and the escaped and
  // nested parentheses must not end the literal string early.
  const auto out = append_info_update(small_pdf("<< /CreationDate <443A32> /Producer (P \\) (x)) >>"), {"", "", ""});
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("5 0 obj\n<< /Producer (P \\) (x)) /CreationDate <443A32> /Title <FEFF> /Creator <FEFF> "
                      "/Keywords <FEFF> >>"),
            std::string::npos);
  EXPECT_EQ(utf16_hex_string("Ab"), "<FEFF00410062>");
  // U+00E6 takes one UTF-16 unit, 00E6. U+1F600 lies above the 16-bit range and needs the
  // surrogate pair D83D DE00.
  EXPECT_EQ(utf16_hex_string("\xC3\xA6\xF0\x9F\x98\x80"), "<FEFF00E6D83DDE00>");
}

// Without a line feed after "%%EOF" the update first adds one, which moves the new object. Its
// xref entry must therefore hold the input size plus 1.
TEST(PdfInfo, MissingFinalLineFeedIsAdded) {
  const std::string in = small_pdf("<< >>", "");
  const auto out = append_info_update(in, {"t", "c", "k"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->substr(in.size(), 8), "\n5 0 obj");
  const std::string o = std::to_string(in.size() + 1);
  EXPECT_NE(out->find(std::string(10 - o.size(), '0') + o + " 00000 n \n"), std::string::npos);
}

TEST(PdfInfo, ShapesItLeavesAlone) {
  // Each input breaks one thing the update relies on. The two large sizes differ:
  // 18446744073709551615 is the highest 64-bit value, so it can be read but leaves no room for the
  // new /Size, while 18446744073709551616 cannot be held at all.
  const std::vector<std::string> inputs = {
      "%PDF-1.",
      // cross-reference stream: no "trailer"
      "%PDF-1.7\n1 0 obj\n<< /Type /XRef /Size 3 /Root 2 0 R >>\nstream\nendstream\nendobj\nstartxref\n9\n%%EOF\n",
      "%PDF-1.4\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n",
      "%PDF-1.4\ntrailer\n<< /Size 3 /Root 1 0 X >>\nstartxref\n9\n%%EOF\n",
      "%PDF-1.4\ntrailer\n<< /Size 3 /Root 1 0 R startxref\n9\n%%EOF\n>>",
      "%PDF-1.4\ntrailer\n<< /Size 18446744073709551615 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n",
      "%PDF-1.4\ntrailer\n<< /Size 18446744073709551616 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n",
  };
  for (const auto& in : inputs) EXPECT_FALSE(append_info_update(in, {"t", "", ""})) << in;
}

// The new object would start at byte 10^10, which a ten-digit cross-reference
// entry cannot hold. The input is address space never touched but for its
// two ends, so it costs no memory.
TEST(PdfInfo, AnOffsetBeyondTenDigitsGivesNothing) {
  const size_t size = size_t{10'000'000'000};
  void* space = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (space == MAP_FAILED) GTEST_SKIP() << "no room for 10 GB of address space";
  char* bytes = static_cast<char*>(space);
  const std::string head = "%PDF-1.4\n";
  const std::string tail = "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
  std::memcpy(bytes, head.data(), head.size());
  std::memcpy(bytes + size - tail.size(), tail.data(), tail.size());
  // This is an EXPECT rather than an ASSERT, so a failure does not return from the test before the
  // mapping is released.
  EXPECT_FALSE(append_info_update(std::string_view(bytes, size), {"t", "", ""}));
  ::munmap(space, size);
}

// The second update must build on the first one's result, not on the original trailer. Object 5
// and /Size 6 from the first give object 6 and /Size 7, /Prev names the first update's xref
// section, and the old producer and date survive both rounds while the title is replaced.
TEST(PdfInfo, TwoUpdatesChain) {
  const std::string in = small_pdf();
  const auto once = append_info_update(in, {"First", "", ""});
  ASSERT_TRUE(once);
  const auto twice = append_info_update(*once, {"Second", "", ""});
  ASSERT_TRUE(twice);
  const std::string first_xref = std::to_string(once->find("xref\n5 1\n"));
  EXPECT_NE(twice->find("6 0 obj\n<< /Producer (Engine 1.0) /CreationDate (D:20240101) /Title <FEFF005300650063006F006E0064>"),
            std::string::npos);
  EXPECT_NE(twice->find("<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev " + first_xref + " /ID [<A1> <B2>] >>"),
            std::string::npos);
}

TEST(PdfInfo, Pieces) {
  // The second number is the index just after the digits: blank, tab, "4" and "2" take 0 to 3, so
  // reading can go on at 4.
  EXPECT_EQ(read_uint(" \t42x", 0), (std::pair<uint64_t, size_t>(42, 4)));
  EXPECT_FALSE(read_uint("  x", 0));
  // "/SizeX" must not match as a prefix. The real key starts at 9, and the result, 14, is the
  // position after it.
  EXPECT_EQ(find_key("/SizeX 1 /Size 2", "/Size"), 14u);
  // The pair bounds the dictionary's inside, from after the opening "<<" to the start of its own
  // ">>" at 28. The ">>" within the string and the nested dictionary's end must not close it.
  EXPECT_EQ(find_dict_end("<< /A (>>) /B <3E> /C << >> >>", 0), (std::pair<size_t, size_t>(2, 28)));
  EXPECT_FALSE(find_dict_end("<< /A (unclosed >>", 0));
  // "12 0 obj" contains the text "2 0 obj", so object 2 must be matched as a whole number.
  EXPECT_EQ(find_object_dict("12 0 obj << /X 1 >> 2 0 obj << /Y 2 >>", 2, 0), " /Y 2 ");
  EXPECT_EQ(read_string_value(" 5 0 R", 0), std::nullopt);
  EXPECT_EQ(read_array(" [<A> <B>] ", 0), "[<A> <B>]");
}

// Checking the file after two updates makes qpdf follow the /Prev chain through both added
// sections. It exits with a nonzero status for warnings as well as errors, so 0 means it reported
// neither.
TEST(PdfInfo, QpdfFindsNothingWrong) {
  mosk::testing::TempDir dir{"pdf-info"};
  const auto once = append_info_update(small_pdf(), {"Kitchen", "Mosk Zozorud 1.2", "File ID x; Schema v3"});
  ASSERT_TRUE(once);
  const auto twice = append_info_update(*once, {"Kitchen \xC3\xA6", "", ""});
  ASSERT_TRUE(twice);
  const auto file = dir.path() / "twice.pdf";
  write_file_bytes(file, *twice);
  const std::string cmd = "qpdf --check '" + file.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace mosk::pdf_info
