/*
 * Checks the shared helpers for time, identifiers, base64, Unicode, number text, quoting and
 * files. Many tests run a table of inputs and expected results through one loop, so a new case is
 * a new row. The file tests build real files, links and FIFOs in temporary folders and compare
 * what is left on disk. Where a clean-up must tell running writers from dead ones, the test puts
 * process ids into the file names: the parent's for a live process, 2147483646 for one that is
 * gone.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>
#include <limits>
#include <set>

#include "util/base64.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "util/debug_text.h"
#include "util/bounded_files.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/number_text.h"
#include "util/time.h"
#include "util/unicode.h"

namespace mosk {
namespace {

constexpr int64_t kSec = 1'000'000'000;

TEST(Time, Rfc3339UsesFewestExactFractionDigits) {
  const int64_t base = 1709294400LL * kSec;  // 2024-03-01T12:00:00Z
  // Fractions come in groups of three digits: none, three, six or nine. 123456700 needs all nine,
  // since six would lose the final 700 nanoseconds.
  struct Case {
    int64_t nanos;
    const char* text;
  } cases[] = {
      {0, "2024-03-01T12:00:00+00:00"},
      {120000000, "2024-03-01T12:00:00.120+00:00"},
      {123456000, "2024-03-01T12:00:00.123456+00:00"},
      {123456700, "2024-03-01T12:00:00.123456700+00:00"},
      {1, "2024-03-01T12:00:00.000000001+00:00"},
  };
  for (auto& c : cases) EXPECT_EQ(format_rfc3339(Timestamp{base + c.nanos}), c.text);
  // The milliseconds form always writes three digits, even where the general form leaves the
  // fraction out.
  EXPECT_EQ(format_rfc3339_millis(Timestamp{base}), "2024-03-01T12:00:00.000+00:00");
  // Times before 1970 must round down to the second. Truncating towards zero would pair second 0
  // with a negative fraction.
  EXPECT_EQ(format_rfc3339(Timestamp{-1}), "1969-12-31T23:59:59.999999999+00:00");
}

TEST(Time, Rfc3339ParsesAnyOffsetAndRefusesJunk) {
  const int64_t base = 1709294400LL * kSec;
  EXPECT_EQ(parse_rfc3339("2024-03-01T12:00:00Z")->unix_nanos, base);
  // The offset is subtracted to reach UTC: 13:30 at +01:30 is 12:00, and below, 07:00:00.5 at
  // -05:00 is 12:00:00.5.
  EXPECT_EQ(parse_rfc3339("2024-03-01T13:30:00+01:30")->unix_nanos, base);
  EXPECT_EQ(parse_rfc3339("2024-03-01T07:00:00.5-05:00")->unix_nanos, base + kSec / 2);
  EXPECT_EQ(parse_rfc3339(format_rfc3339(Timestamp{base + 123456700}))->unix_nanos, base + 123456700);
  // In order: no offset, a space with no seconds, a day February lacks, hour 24, a point without
  // digits, an offset without its colon, trailing text, and nothing at all.
  for (const char* bad : {"2024-03-01T12:00:00", "2024-03-01 12:00", "2024-02-30T12:00:00Z", "2024-03-01T24:00:00Z",
                          "2024-03-01T12:00:00.Z", "2024-03-01T12:00:00+0100", "2024-03-01T12:00:00Zx", ""}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(Time, StrictDateParser) {
  EXPECT_EQ(parse_date_strict("2024-02-29"), (Date{2024, 2, 29}));
  // Field widths are fixed and the day is checked against the month and leap year. "+024-01-01"
  // has the right length but would slip past a number parser that accepts a sign.
  for (const char* bad : {"2024-3-1", "2023-02-29", "2024-13-01", "2024-00-10", "2024-01-00", " 2024-01-01",
                          "2024-01-01 ", "2024-01-01T00:00", "20240101", "+024-01-01", "2024/01/01", ""}) {
    EXPECT_FALSE(parse_date_strict(bad)) << bad;
  }
}

TEST(Time, CivilDaysRoundTripAndWeekdays) {
  EXPECT_EQ(days_from_date({1970, 1, 1}), 0);
  // Thirty years of 365 days plus 7 leap days give 10,957 for 1 January 2000; January's 31 and
  // February's 29 days bring it to 11,017.
  EXPECT_EQ(days_from_date({2000, 3, 1}), 11017);
  EXPECT_EQ(weekday_of({2024, 3, 1}), 4);  // a Friday
  // Weekdays count from Monday as 0. This date is day -3, so the remainder has to work for
  // negative day numbers too.
  EXPECT_EQ(weekday_of({1969, 12, 29}), 0);
  // The range runs from before year 1 to past year 10000, and the odd step lands on varied days
  // and months.
  for (int64_t d = -800000; d <= 3000000; d += 997) EXPECT_EQ(days_from_date(date_from_days(d)), d);
  EXPECT_EQ(format_date(date_from_days(days_from_date({9999, 12, 31}))), "9999-12-31");
}

TEST(Ids, UuidSha256) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto u = new_uuid();
    ASSERT_EQ(u.size(), 36u);
    // Index 14 holds the version digit. Index 19 holds the variant, whose top two bits are 10,
    // which leaves only 8, 9, a or b.
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
    EXPECT_EQ(to_lower(u), u);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sha256_hex(sha256_hex("")));
  // Only lower case counts as a digest, so one hash has one spelling.
  EXPECT_FALSE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_sha256_hex("../etc/passwd"));
}

TEST(Base64, StrictDecoding) {
  // "QQ==" and "QR==" carry the same byte: Q is 010000 and R is 010001, and only the top two bits
  // of the second symbol are used. Accepting both would give one value two texts, so the leftover
  // bits must be zero.
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"QQ", std::nullopt},      // padding required
      {"QR==", std::nullopt},    // spare bits set
      {"QUJ=", std::nullopt},    // spare bits set
      {"QU JD", std::nullopt},   // no white space
      {"QUJD\n", std::nullopt},
      {"Q===", std::nullopt},
      {"=QUJ", std::nullopt},
      {"QQ==QQ==", std::nullopt},  // padding only at the end
      {"QU-D", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 0 to 7 pass through each remainder of three, and so each amount of padding, more than
  // once.
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(base64_decode(base64_encode(all.substr(0, n))), all.substr(0, n));
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, FaultsAreDescribedAndAppendingEncodes) {
  // A bad byte is reported ahead of a bad length: "QU JD" has five characters, yet the message
  // names the space. "QQ" has only valid symbols, so there the length is the fault.
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"QUJD", ""},
      {"QQ", "invalid length 2 (not a multiple of 4)"},
      {"QR==", "invalid last symbol: unused bits are not zero"},
      {"QU JD", "invalid byte 0x20 at offset 2"},
      {"QUJD\n", "invalid byte 0x0a at offset 4"},
      {"Q===", "invalid byte 0x3d at offset 1"},
      {"QQ==QQ==", "invalid byte 0x3d at offset 2"},
      {"QU-D", "invalid byte 0x2d at offset 2"},
  };
  for (auto& c : cases) EXPECT_EQ(base64_fault(c.text), c.fault) << c.text;
  std::string out = "data:x;base64,";
  base64_append(out, "AB");
  EXPECT_EQ(out, "data:x;base64,QUI=");
}

TEST(Unicode, TrimCaseAndCounting) {
  EXPECT_EQ(trim("\u3000 Kitchen\u00a0\t\n"), "Kitchen");
  EXPECT_EQ(trim("\u2028\u2029"), "");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  // Case mapping can change the length: ß becomes two letters here, and İ below becomes an i
  // followed by a combining dot.
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_nfc("Ka\u0308se"), "K\u00e4se");
  EXPECT_EQ(to_lower("ÆØÅ İ"), "æøå i̇");
  EXPECT_TRUE(is_alphabetic(U'ø'));
  EXPECT_FALSE(is_alphabetic(U'3'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_numeric(U'٣'));
  // Counts code points, not bytes: the emoji takes four bytes and counts once.
  EXPECT_EQ(char_count("bøtte😀"), 6u);
  // ø takes bytes 1 and 2, so a limit of two bytes would split it; the cut backs up to the
  // character's start.
  EXPECT_EQ(cut_utf8("aø", 2), "a");
  EXPECT_EQ(cut_utf8("aø", 3), "aø");
  EXPECT_EQ(take_chars("😀😀😀", 2), "😀😀");
  EXPECT_TRUE(is_valid_utf8("bøtte\uFFFD"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // encoded surrogate
  // After runs of ASCII of every length around the eight bytes read at once.
  for (size_t k = 0; k < 20; ++k) {
    // The tail of zero bytes, 0 to 8 long, shifts where the text ends relative to the eight-byte
    // blocks. It also shows that NUL is valid text.
    const std::string ascii(k, 'a'), tail(k % 9, std::string::value_type{0});
    EXPECT_TRUE(is_valid_utf8(ascii + tail)) << k;
    EXPECT_TRUE(is_valid_utf8(ascii + "ø" + ascii + "😀")) << k;
    EXPECT_FALSE(is_valid_utf8(ascii + "\xC3" + ascii)) << k;
    EXPECT_FALSE(is_valid_utf8(ascii + "\xED\xA0\x80" + tail)) << k;
    // The last sequence lacks its fourth byte, so the check must notice the text ending inside a
    // character.
    EXPECT_FALSE(is_valid_utf8(ascii + "ø" + ascii + "\xF0\x9F\x98")) << k;
  }
}

TEST(NumberText, DisplayAndJsonLayouts) {
  // The display form never uses an exponent. The JSON form marks whole numbers with ".0" and
  // switches to an exponent for very small and very large values: 0.00001 and 1e15 are still
  // written out, 1e-7 and 1e16 are not. Both keep the sign of -0.
  struct Case {
    double v;
    const char* display;
    const char* json;
  } cases[] = {
      {200, "200", "200.0"},
      {0.5, "0.5", "0.5"},
      {-0.0, "-0", "-0.0"},
      {0.0000001, "0.0000001", "1e-7"},
      {0.00001, "0.00001", "0.00001"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {1e16, "10000000000000000", "1e+16"},
      {2.5e-7, "0.00000025", "2.5e-7"},
      {-12.5, "-12.5", "-12.5"},
      {1e21, "1000000000000000000000", "1e+21"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(format_float_display(c.v), c.display);
    EXPECT_EQ(format_float_json(c.v), c.json);
  }
}

TEST(NumberText, MoneyCleanUpAndCheckedArithmetic) {
  // The sum is 0.30000000000000004; at 14 decimals the trailing 4 disappears, and the text reads
  // back as 0.3.
  EXPECT_EQ(clean_float_14(0.1 + 0.2), 0.3);
  // Halves go away from zero. The results for 2.675 and 1.005 agree with scaling first: 2.675 *
  // 100 comes out as exactly 267.5 and rounds up, while 1.005 * 100 comes out just under 100.5 and
  // rounds down.
  struct Case {
    double v, cents;
  } cases[] = {{0.125, 0.13}, {1.1, 1.1}, {-0.125, -0.13}, {2.675, 2.68}, {1.005, 1.0}, {0.0, 0.0}, {19.999, 20.0}};
  for (auto& c : cases) EXPECT_EQ(round_money(c.v, 2), c.cents) << c.v;
  EXPECT_EQ(round_money(-2.5, 0), -3.0);
  // The result is -0, which compares equal to 0, so only the sign bit can show that the sign was
  // kept.
  EXPECT_TRUE(std::signbit(round_money(-0.001, 2)));
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(checked_add(kMax, 1), std::nullopt);
  EXPECT_EQ(checked_add(kMax - 1, 1), kMax);
  EXPECT_EQ(checked_sub(std::numeric_limits<int64_t>::min(), 1), std::nullopt);
  // kMax / 2 + 1 is 2^62, and doubling it gives 2^63, exactly one more than the type holds.
  EXPECT_EQ(checked_mul(kMax / 2 + 1, 2), std::nullopt);
}

// The clean-up reads back exactly what printf("%.14f") read by strtod gives,
// bit for bit, also at ties in the 15th place, tiny and huge magnitudes, -0,
// and around 128, from where a value is its own answer.
TEST(NumberText, CleanFloatMatchesPrintfReadBack) {
  // The largest double prints 309 digits before the point and 14 after it, so 512 bytes leave room
  // to spare.
  const auto printf_read_back = [](double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.14f", v);
    return std::strtod(buf, nullptr);
  };
  std::vector<double> values = {0.0, -0.0, 0.3, 0.1 + 0.2, 1e21, -1e300, 1.7976931348623157e308, 5e-324,
                                2.5e-15, 5e-15, 1.5e-14, 123456789.123456789, -0.000000000000005};
  for (long k = -2000; k <= 2000; ++k) {
    values.push_back(1.0 + double(k) * 5e-15);  // halfway cases around 1
    values.push_back(double(k) * 0.5e-14);
    values.push_back(double(k) * 1234.5678 / 7.0);
  }
  // From 128 up, neighbouring doubles are at least 2^-45, about 2.8e-14, apart. Rounding to 14
  // decimals moves a value by at most 0.5e-14, less than half that gap, so reading it back gives
  // the same double. The walk covers 2,000 neighbours on each side.
  for (double edge : {128.0, -128.0, 64.0, 256.0}) {  // the doubles next to where the gaps pass 1e-14
    double up = edge, down = edge;
    for (int k = 0; k < 2000; ++k) {
      values.push_back(up = std::nextafter(up, 1e300));
      values.push_back(down = std::nextafter(down, -1e300));
    }
  }
  // The fixed seed makes each run test the same values. It must not be zero, because the shifts
  // and xors below would then produce zero forever.
  uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {  // arbitrary bit patterns
    bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) {
    const double got = clean_float_14(v), want = printf_read_back(v);
    // Bytes are compared because == treats -0 and 0 as equal.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << v;
  }
}

TEST(DebugText, QuotesLikeMessagesShowIt) {
  EXPECT_EQ(debug_quote("Room"), "\"Room\"");
  // Quotes, backslashes, newline and tab have short escapes; a control character without one is
  // written as its hexadecimal code point. Printable letters such as ø stay as they are.
  EXPECT_EQ(debug_quote("a\"b\\c\nd\te\x1b"), "\"a\\\"b\\\\c\\nd\\te\\u{1b}\"");
  EXPECT_EQ(debug_quote("bøtte"), "\"bøtte\"");
  EXPECT_EQ(debug_option(std::string("x")), "Some(\"x\")");
  EXPECT_EQ(debug_option(std::nullopt), "None");
}

}  // namespace
}  // namespace mosk

namespace mosk {
namespace {

TEST(Files, PrivateFilesAndFoldersAreTheUsersAlone) {
  // The umask is fixed next so that the shared file's expected mode, 0644, does not depend on the
  // environment of the test run.
  testing::TempDir dir("private-files");
  ::umask(022);
  const auto folder = dir.path() / "a" / "b";
  // The return value is an error that tests false on success. Both missing levels must come out
  // private, not just the last one.
  EXPECT_FALSE(create_private_dirs(folder));
  for (const auto& p : {dir.path() / "a", folder})
    EXPECT_EQ(std::filesystem::status(p).permissions(), std::filesystem::perms::owner_all) << p;
  EXPECT_FALSE(create_private_dirs(folder));  // already there
  write_file_atomic(folder / "private", "x", FileAccess::Private);
  write_file_atomic(folder / "shared", "x");
  write_file_bytes(folder / "private bytes", "x", FileSync::None, FileAccess::Private);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(folder / "private").permissions(), perms::owner_read | perms::owner_write);
  EXPECT_EQ(std::filesystem::status(folder / "private bytes").permissions(), perms::owner_read | perms::owner_write);
  EXPECT_EQ(std::filesystem::status(folder / "shared").permissions(),
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  write_file_bytes(dir.path() / "file", "x");
  // A plain file stands where a folder is needed, so the error must be returned.
  EXPECT_TRUE(create_private_dirs(dir.path() / "file" / "below"));
}

TEST(Files, OnlyStaleTemporaryFilesOfOurWritersAreRemoved) {
  testing::TempDir dir("stale-files");
  // The parent is a process that is running but is not this one, which makes it a live writer of
  // someone else's.
  const std::string alive = std::to_string(::getppid());
  const std::string gone = "2147483646";
  // The last name carries this process's own id, yet it is expected to go as well, so the clean-up
  // must not run while this process has a temporary in use in that folder.
  const std::vector<std::string> stale = {"settings.json.tmp-" + gone + "-0", "a.tmp-" + gone + "-12",
                                          "learn.fresh-start.tmp", temp_name_beside(dir.path() / "own").filename().string()};
  // Each of these misses the pattern in one way: the writer is alive, the id is missing, the
  // counter is missing, the id is not all digits, nothing stands before the mark, or text follows
  // the counter.
  const std::vector<std::string> kept = {"x.tmp-" + alive + "-1", "x.tmp--1", "x.tmp-5-", "x.tmp-5a-1", ".tmp-" + gone + "-1",
                                         "settings.json", ".fresh-start.tmp", "x.tmp-" + gone + "-1.bak"};
  for (const auto& n : stale) write_file_bytes(dir.path() / n, "x");
  for (const auto& n : kept) write_file_bytes(dir.path() / n, "x");
  std::filesystem::create_directory(dir.path() / ("folder.tmp-" + gone + "-2"));
  // A link or a FIFO at one of these names would be written through or
  // waited on by the next writer: they go too (the link, not its target).
  std::filesystem::create_symlink(dir.path() / "settings.json", dir.path() / ("link.tmp-" + gone + "-3"));
  ASSERT_EQ(::mkfifo((dir.path() / "fresh-start-backup.fresh-start.tmp").c_str(), 0600), 0);
  // The two extra removals are the link and the FIFO; the folder with a matching name is not
  // counted and stays.
  EXPECT_EQ(remove_stale_temp_files(dir.path()), stale.size() + 2);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("folder.tmp-" + gone + "-2");
  EXPECT_EQ(left, expected);
  EXPECT_EQ(read_file(dir.path() / "settings.json"), "x");
  // A folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(remove_stale_temp_files(dir.path() / "missing"), 0u);
}

// A writer met a link or a FIFO at its name and wrote through it (into the
// link's target, with the target's mode) or waited on the FIFO for good; a
// folder there was no better. Each writer makes its file new instead.
TEST(Files, WritesNeverGoThroughWhatStandsAtTheName) {
  using testing::Planted;
  struct Case {
    const char* writer;
    std::function<void(const std::filesystem::path&)> write;
  };
  const Case writers[] = {
      {"write_file_bytes", [](const auto& p) { write_file_bytes(p, "new", FileSync::Durable, FileAccess::Private); }},
      {"write_file_atomic", [](const auto& p) { write_file_atomic(p, "new", FileAccess::Private); }},
  };
  for (const auto& w : writers) {
    for (Planted kind : {Planted::Link, Planted::Fifo}) {
      SCOPED_TRACE(std::string(w.writer) + " over " + testing::planted_name(kind));
      // Each combination gets its own folder, so nothing planted for one writer is there for the
      // next.
      testing::TempDir dir("planted-write");
      const auto path = dir.path() / "settings.json";
      testing::PlantedFile planted(kind, path, dir.path() / "victim");
      w.write(path);
      EXPECT_TRUE(planted.untouched());
      EXPECT_TRUE(testing::is_plain_file(path));
      EXPECT_EQ(read_file(path), "new");
      // The mode comes from the Private request and not from the link's target or the FIFO that
      // stood there.
      EXPECT_EQ(testing::mode_bits(path), 0600u);
    }
    SCOPED_TRACE(std::string(w.writer) + " over a folder");
    testing::TempDir dir("planted-write");
    std::filesystem::create_directories(dir.path() / "taken" / "inside");
    // Reaching the line after the write means nothing was thrown, which is itself the failure. The
    // nested folder then shows that the refusal left the contents alone.
    try {
      w.write(dir.path() / "taken");
      ADD_FAILURE() << "a folder was written over";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EISDIR);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken" / "inside"));
  }
  // An empty folder at a temporary name is refused and stays.
  testing::TempDir dir("planted-write");
  // The folder above is not empty, so a plain remove could not delete it anyway. An empty one
  // could be deleted that way, and this case catches that.
  std::filesystem::create_directory(dir.path() / "x.tmp");
  EXPECT_THROW(write_file_bytes(dir.path() / "x.tmp", "new"), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "x.tmp"));
}

// A save killed part-way left "<name>.mosk.tmp-<pid>-<n>" and its journals
// in the project's folder; a later write into the folder takes those of
// processes that are gone, whichever project they were for.
TEST(Files, StaleStagedCopiesOfProjectFilesInAFolderAreRemoved) {
  testing::TempDir dir("staged-copies");
  const std::string gone = "2147483646", alive = std::to_string(::getppid());
  // The extension matches in any case, and the -journal, -wal and -shm files SQLite keeps beside a
  // database go with the copy.
  const std::vector<std::string> stale = {"copy.mosk.tmp-" + gone + "-0", "copy.mosk.tmp-" + gone + "-0-journal",
                                          "Other.MOSK.tmp-" + gone + "-3-wal", "b.mosk.tmp-" + gone + "-1-shm"};
  // Kept are a live writer's copy, a temporary of a file that is not a project, the project
  // itself, a counter that is not a number, and a name with nothing before the extension.
  const std::vector<std::string> kept = {"copy.mosk.tmp-" + alive + "-0", "notes.txt.tmp-" + gone + "-0",
                                         "copy.mosk", "copy.mosk.tmp-" + gone + "-x", ".mosk.tmp-" + gone + "-0"};
  for (const auto& n : stale) write_file_bytes(dir.path() / n, "x");
  for (const auto& n : kept) write_file_bytes(dir.path() / n, "x");
  std::filesystem::create_directory(dir.path() / ("folder.mosk.tmp-" + gone + "-2"));
  EXPECT_EQ(remove_stale_staged_copies(dir.path(), ".mosk"), stale.size());
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("folder.mosk.tmp-" + gone + "-2");
  EXPECT_EQ(left, expected);
  EXPECT_EQ(remove_stale_staged_copies(dir.path() / "missing", ".mosk"), 0u);
}

// Every name of 244 to 255 bytes failed to be written: the temporary beside
// it, "<name>.tmp-<pid>-<n>", was longer than a folder entry allows. Such a
// name's temporary is shorter, in the same folder, and the clean-up of a
// killed writer's leftovers still knows it, and only it.
TEST(Files, NamesOfUpTo255BytesAreWrittenAndTheirLeftoversKnown) {
  const std::string gone = "2147483646", alive = std::to_string(::getppid());
  const std::string own_mark = ".tmp-" + std::to_string(::getpid()) + "-";
  // The name a writer of process `pid` would have used for `target`.
  auto leftover_of = [&](const std::filesystem::path& target, const std::string& pid) {
    // Starts from a name this process would use and swaps only the process id, so the test need
    // not know how long names are shortened. For example, "x.tmp-<own id>-7" becomes
    // "x.tmp-2147483646-7". The search runs from the end, where the mark is.
    std::string name = temp_name_beside(target).filename().string();
    const size_t mark = name.rfind(own_mark);
    return name.substr(0, mark) + ".tmp-" + pid + "-" + name.substr(mark + own_mark.size());
  };
  struct Remover {
    const char* name;
    std::function<size_t(const std::filesystem::path& target)> remove;
  };
  // The first remover looks for leftovers of one target, while the other two sweep its whole
  // folder. That difference decides below which files must survive.
  const Remover removers[] = {
      {"remove_stale_staged_files", [](const auto& target) { return remove_stale_staged_files(target); }},
      {"remove_stale_staged_copies", [](const auto& target) { return remove_stale_staged_copies(target.parent_path(), ".mosk"); }},
      {"remove_stale_temp_files", [](const auto& target) { return remove_stale_temp_files(target.parent_path()); }},
  };
  auto repeated = [](std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  // 255 bytes of characters of one, two and three bytes.
  const std::string names[] = {std::string(250, 'a') + ".mosk", repeated("\u00e9", 125) + ".mosk",
                               repeated("\u20ac", 83) + "x.mosk"};
  for (const std::string& name : names) {
    // The sums are 250 + 5, 125 * 2 + 5 and 83 * 3 + 1 + 5 bytes. The multi-byte names put
    // character boundaries at different places for the shortening.
    ASSERT_EQ(name.size(), 255u);
    testing::TempDir dir("long-names");
    const auto target = dir.path() / name;
    write_file_atomic(target, "whole", FileAccess::Private);
    EXPECT_EQ(read_file(target), "whole");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary was left";
    const auto temp = temp_name_beside(target);
    EXPECT_EQ(temp.parent_path(), dir.path());
    // Room for "-journal" is needed because SQLite forms the journal's name by adding that suffix
    // to the database's.
    EXPECT_LE(temp.filename().string().size() + std::string_view("-journal").size(), 255u);
    // Shortening by bytes alone could cut a character in half and leave a name that is not valid
    // UTF-8.
    EXPECT_TRUE(is_valid_utf8(temp.filename().string()));

    for (const auto& r : removers) {
      SCOPED_TRACE(std::string(r.name) + " for a name starting " + name.substr(0, 8));
      // The journal SQLite kept beside a staged file goes with it; the
      // configuration folder's writers stage no database.
      const std::string dead = leftover_of(target, gone);
      std::vector<std::string> stale = {dead};
      if (std::string_view(r.name) != "remove_stale_temp_files") stale.push_back(dead + "-journal");
      // A running writer's, and (for the one file's clean-up) a dead
      // writer's of another long name that differs only in its middle.
      std::string other = name;
      size_t last = 120;  // of the character at byte 120: a, é or € become b, ê or ₭
      while ((static_cast<unsigned char>(other[last + 1]) & 0xC0) == 0x80) ++last;
      // Adding one to the character's last byte keeps the length and the encoding valid. A
      // shortened name made only from the start and the end of the original would be the same for
      // both files, and the clean-up would then take the wrong one.
      ++other[last];
      std::vector<std::string> kept = {leftover_of(target, alive)};
      // The two sweeping removers would rightly take this file too, so it is planted only for the
      // one that is given a single target.
      if (std::string_view(r.name) == "remove_stale_staged_files") kept.push_back(leftover_of(dir.path() / other, gone));
      for (const auto& n : stale) write_file_bytes(dir.path() / n, "x");
      for (const auto& n : kept) write_file_bytes(dir.path() / n, "x");
      EXPECT_EQ(r.remove(target), stale.size());
      for (const auto& n : stale) EXPECT_FALSE(std::filesystem::exists(dir.path() / n)) << n;
      for (const auto& n : kept) EXPECT_TRUE(std::filesystem::exists(dir.path() / n)) << n;
      // Survivors are cleared so that the next remover's count covers only the files planted for
      // it.
      for (const auto& n : kept) std::filesystem::remove(dir.path() / n);
    }
  }
}

// The largest resident size the process has had, in kilobytes.
long peak_resident_kb() {
  // On Linux ru_maxrss is in kilobytes and is a high-water mark that does not fall, so memory a
  // read took and freed again still shows.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Files, CappedReadRefusesWhatCouldStallOrFloodIt) {
  testing::TempDir dir("capped-read");
  constexpr uint64_t kCap = 1024;
  const auto fifo = dir.path() / "pipe.png";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
  // that does not guard against it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir.path() / "zero.png";
  // The device behind the link never ends and reports no useful size, so checking the size alone
  // would not stop the read.
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto over = dir.path() / "over.png";
  // One byte over the cap and exactly the cap pin down the boundary: 1,025 bytes are refused and
  // 1,024 are read.
  write_file_bytes(over, std::string(kCap + 1, 'x'));
  const auto fits = dir.path() / "fits.png";
  write_file_bytes(fits, std::string(kCap, 'y'));
  const auto link_to_fits = dir.path() / "link.png";
  std::filesystem::create_symlink(fits, link_to_fits);

  // Taken after the files are written, so the later difference covers the refused reads only.
  const long before = peak_resident_kb();
  struct Case {
    std::filesystem::path path;
    ReadFailure::Kind kind;
    std::string text;
  };
  const Case refused[] = {
      {fifo, ReadFailure::Kind::NotRegular, "Not a regular file: " + fifo.string()},
      {zero, ReadFailure::Kind::NotRegular, "Not a regular file: " + zero.string()},
      {dir.path(), ReadFailure::Kind::NotRegular, "Not a regular file: " + dir.path().string()},
      {over, ReadFailure::Kind::TooLarge, "File is too large"},
      {dir.path() / "missing", ReadFailure::Kind::System, "No such file or directory"},
  };
  for (const auto& c : refused) {
    auto got = read_file_capped(c.path, kCap);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, c.kind) << c.path;
    EXPECT_EQ(got.error().text(), c.text);
  }
  // The error carries the file's real size, 1,025, and not the cap.
  EXPECT_EQ(read_file_capped(over, kCap).error().size, kCap + 1);
  // Tens of megabytes of headroom for the allocator; a read of /dev/zero
  // would have taken gigabytes.
  EXPECT_LT(peak_resident_kb() - before, 64 * 1024);

  EXPECT_EQ(*read_file_capped(fits, kCap), std::string(kCap, 'y'));
  // A link as such is no reason to refuse; what counts is that it leads to a regular file.
  EXPECT_EQ(*read_file_capped(link_to_fits, kCap), std::string(kCap, 'y'));
  // The plain reads keep their errors: a folder is EISDIR, a device EINVAL.
  try {
    read_file_bytes(zero);
    ADD_FAILURE() << "a device was read";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EINVAL);
  }
  // This read reports failure as an empty result instead of throwing, and it has to return without
  // waiting for a writer.
  EXPECT_FALSE(read_file(fifo));
}

}  // namespace
}  // namespace mosk
