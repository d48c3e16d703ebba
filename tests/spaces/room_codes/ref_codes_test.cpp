// Reference-code allocation and room codes, in-process on a seeded project.
#include <gtest/gtest.h>

#include <functional>

#include "error/app_error.h"
#include "spaces/room_codes/ref_codes.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace mosk::ref_codes {
namespace {

using records::RefFormat;
using records::RefPosition;
using testing::ProjectBuilder;

class RefCodes : public testing::HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }

  template <class F>
  auto on_project(F&& f) {
    return state::with_conn(states().app, std::forward<F>(f));
  }
  std::string next(const RefFormat& f, std::optional<std::string> prefix, const std::string& product = "new") {
    return on_project([&](db::Connection& c) { return next_ref_code(c, f, prefix, product); });
  }
  std::string ensure(const std::string& room) {
    return on_project([&](db::Connection& c) { return ensure_room_prefix(c, room); });
  }
  std::string coded(const std::string& code, const std::optional<std::string>& room = std::nullopt) {
    std::string id = build().product("P " + code, room);
    build().sql("UPDATE products SET ref_code = ?1 WHERE id = ?2", code, id);
    return id;
  }
  std::string prefix_of(const std::string& room) {
    auto r = build().select("SELECT prefix FROM room_prefixes WHERE room_name = '" + room + "'");
    return r.empty() ? "-" : r[0][0];
  }
};

const RefFormat kDash3{true, RefPosition::Before, "-", 3};

TEST_F(RefCodes, RoomCodedNumbersFollowTheHighestInUse) {
  EXPECT_EQ(next(kDash3, "K"), "K-001");
  coded("K-001");
  coded(" k-007 ");
  coded("K7");  // no separator: not a K number under this format
  EXPECT_EQ(next(kDash3, "K"), "K-008");
  EXPECT_EQ(next(kDash3, " k "), "K-008");
  // Deleted products' codes never count.
  build().sql("UPDATE products SET deleted_at = 't' WHERE ref_code = ' k-007 '");
  EXPECT_EQ(next(kDash3, "K"), "K-002");

  EXPECT_EQ(next(RefFormat{true, RefPosition::After, ".", 2}, "BR"), "01.BR");
  coded("01.BR");
  coded("K-0099.BR");
  EXPECT_EQ(next(RefFormat{true, RefPosition::After, ".", 2}, "BR"), "02.BR");
  // A code already in use is skipped rather than handed out twice.
  coded("K-003");
  build().sql("UPDATE products SET deleted_at = 't' WHERE ref_code = 'K-001'");
  coded("K-001");
  EXPECT_EQ(next(kDash3, "K"), "K-004");
}

// Stored codes count as they read trimmed and in Unicode capitals, however
// they start: white space of any kind, another case, letters whose capitals
// are ASCII ("ß" -> "SS", "ſ" -> "S", "ﬁ" -> "FI"), letters beyond ASCII;
// codes under other letters are left alone.
TEST_F(RefCodes, OddlyWrittenCodesCountAsTheyRead) {
  const RefFormat after{true, RefPosition::After, ".", 2}, off{false, RefPosition::Before, "", 3};
  struct Case {
    RefFormat format;
    std::optional<std::string> prefix;
    std::vector<std::string> stored;
    std::string next;
  } cases[] = {
      {kDash3, "SS", {"ß-005", "SS-002", "T-009"}, "SS-006"},
      {kDash3, "S", {"ſ-004", "s-001", "R-099"}, "S-005"},
      {kDash3, "FI", {"ﬁ-011", "F-050"}, "FI-012"},
      {kDash3, "K", {"\u00A0k-003", "\tK-009\n", "\u3000K-004", "L-070", "j-080"}, "K-010"},
      {kDash3, "Ø", {"ø-002", "\u00A0Ø-001", "O-009"}, "Ø-003"},
      {kDash3, "Å", {"å-", "Å-x1"}, "Å-001"},
      {after, "BR", {"\u3000 07.br", "09.bR\u2028", "10.K", "A.BR"}, "10.BR"},
      {off, std::nullopt, {"001", " 002", "\u00A0003\u00A0", "004x", "P-005"}, "004"},
      {off, std::nullopt, {"4", "1.0"}, "001"},
  };
  for (const Case& c : cases) {
    build().sql("UPDATE products SET deleted_at = 't' WHERE deleted_at IS NULL");
    build().sql("DELETE FROM meta WHERE key = 'next_product_seq'");
    for (const std::string& code : c.stored) coded(code);
    EXPECT_EQ(next(c.format, c.prefix), c.next) << c.stored.front();
  }
}

TEST_F(RefCodes, TheProductsOwnCodeIsLeftOut) {
  const std::string own = coded("K05", "Kitchen");
  EXPECT_EQ(next(records::default_ref_format(), "K", own), "K01");
  EXPECT_EQ(next(records::default_ref_format(), "K", "other"), "K06");
  EXPECT_EQ(build().select("SELECT value FROM meta WHERE key = 'next_product_seq'"), (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(RefCodes, SequenceWithoutRoomCode) {
  const RefFormat off{false, RefPosition::Before, "", 2};
  build().sql("DELETE FROM meta WHERE key = 'next_product_seq'");
  EXPECT_EQ(next(off, "K"), "01");
  EXPECT_EQ(meta("next_product_seq"), "2");
  coded("02");
  EXPECT_EQ(next(off, std::nullopt), "03");
  EXPECT_EQ(meta("next_product_seq"), "4");
  // Room codes on but no room, or an empty room code: the bare number.
  EXPECT_EQ(next(kDash3, std::nullopt), "004");
  EXPECT_EQ(next(kDash3, "  "), "005");
  for (const char* bad : {"x12", "0", "-4", "", "2.5"}) {
    build().sql("UPDATE meta SET value = ?1 WHERE key = 'next_product_seq'", std::string(bad));
    EXPECT_EQ(next(off, std::nullopt), "01") << bad;
  }
}

TEST_F(RefCodes, NumbersNeverOverflow) {
  coded("K-9223372036854775807");
  coded("K-99999999999999999999");  // beyond 64 bits: no number part
  auto refused = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const AppError& e) {
      return e.message() == "invalid input: reference code number out of range";
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { next(kDash3, "K"); }));
  build().sql("UPDATE meta SET value = '9223372036854775807' WHERE key = 'next_product_seq'");
  EXPECT_TRUE(refused([&] { next(records::default_ref_format(), std::nullopt); }));
  EXPECT_EQ(meta("next_product_seq"), "9223372036854775807");
}

TEST_F(RefCodes, RoomCodesAreDerivedAndReclaimed) {
  // Every built-in room in use except Bedroom.
  for (const char* room : {"Bathroom", "Kitchen", "Living Room", "Exterior", "Hall", "Utility", "Office", "Dining",
                           "Garage", "Terrace", "Staircase"})
    build().product("in use", std::string(room));
  EXPECT_EQ(ensure("Kitchen"), "K");
  EXPECT_EQ(ensure("kitchen"), "K");
  EXPECT_EQ(ensure("Kids room"), "KI");
  EXPECT_EQ(ensure("Bad"), "BA");
  EXPECT_EQ(ensure("Bathroom 2"), "BAT");
  EXPECT_EQ(ensure("2"), "2");
  // Brewery: B is Bathroom's, BR is free because Bedroom is unused.
  EXPECT_EQ(ensure("Brewery"), "BR");
  EXPECT_EQ(prefix_of("Bedroom"), "-");
  EXPECT_EQ(prefix_of("Brewery"), "BR");
  EXPECT_EQ(ensure("  Brewery  "), "BR");
  // No letter or digit: R, then R2.
  EXPECT_EQ(ensure("--"), "R");
  EXPECT_EQ(ensure("* *"), "R2");
  // Both one- and two-letter candidates taken: the first letter and 2.
  EXPECT_EQ(ensure("Ki"), "K2");
  // Upper-casing may lengthen a name: ß gives SS.
  EXPECT_EQ(ensure("ß"), "S");
  EXPECT_EQ(ensure("ßx"), "SS");
  EXPECT_EQ(prefix_of("ßx"), "SS");
}

// A code is made of the first four letters or digits of the name however
// long the name is and wherever they stand in it, in any script; each
// character counts on its own (a combining mark that is a letter counts, one
// that is not is dropped; a capital of several letters gives them all). Each
// name takes the first free code, so each row leans on those above it.
TEST_F(RefCodes, ACodeComesFromTheFirstLettersOfTheNameWhateverItsLength) {
  auto times = [](std::string_view text, size_t n) {
    std::string out;
    out.reserve(text.size() * n);
    while (n-- > 0) out += text;
    return out;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"Xylophone" + std::string(1'000'000, 'y'), "X"},
      {"Xy" + times("\u00E9", 500'000), "XY"},
      {"xYl" + std::string(size_t{4} << 20, 'a'), "XYL"},
      {"x-y-l-o-" + times(" -", 500'000) + "p", "XYLO"},
      {"xylo" + std::string(1'000'000, 'b'), "X2"},
      {times("- ", 500'000) + "q", "Q"},
      {"e\u0301tage", "E"},
      {"e\u0301cole", "EC"},
      {"\u03C9\u0345\u03C1\u03B1", "\u03A9"},  // the ypogegrammeni is a letter: Ι in capitals
      {"\u03C9\u0345x", "\u03A9\u0399"},
      {"\u043A\u0443\u0445\u043D\u044F", "\u041A"},  // кухня
      {"\u041A\u0430\u0431\u0438\u043D\u0435\u0442", "\u041A\u0410"},
      {"\u6D74\u5BA4", "\u6D74"},
      {"\u0930\u0938\u094B\u0908", "\u0930"},  // रसोई, with a vowel sign
      {"\u0930\u0938\u094B\u0908 2", "\u0930\u0938"},
      {"\u00DF" + std::string(1'000'000, 's'), "S"},
      {"\u00DF\u00DF", "SS"},
      {"\uFB03x" + std::string(1'000'000, 'x'), "F"},  // ﬃ: FFI
      {"\uFB03y", "FF"},
      {"\u0663 \u063A\u0631\u0641\u0629", "\u0663"},  // an Arabic-Indic digit
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(ensure(name), code) << name.substr(0, 16);
}

TEST_F(RefCodes, OnlyUnusedUnchangedBuiltinsAreReclaimable) {
  auto reclaimable = [&](const std::string& room, const std::string& code) {
    return on_project([&](db::Connection& c) { return is_reclaimable_default(c, room, code); });
  };
  EXPECT_TRUE(reclaimable("Bedroom", "BR"));
  EXPECT_TRUE(reclaimable("BEDROOM", "BR"));
  EXPECT_FALSE(reclaimable("Bedroom", "br"));
  EXPECT_FALSE(reclaimable("Bedroom", "BD"));
  EXPECT_FALSE(reclaimable("Brewery", "BR"));
  build().room("bedroom");  // a live room space of that name, any case
  EXPECT_FALSE(reclaimable("Bedroom", "BR"));
  build().sql("UPDATE spaces SET kind = 'zone'");
  EXPECT_TRUE(reclaimable("Bedroom", "BR"));

  // A built-in row changed by hand is never taken over.
  build().sql("UPDATE room_prefixes SET prefix = 'BD' WHERE room_name = 'Bedroom'");
  build().product("x", std::string("Bathroom"));
  EXPECT_EQ(ensure("Bdx"), "BDX");
  EXPECT_EQ(prefix_of("Bedroom"), "BD");
  auto taken = on_project([&](db::Connection& c) { return taken_prefixes(c, "Bathroom"); });
  EXPECT_TRUE(taken.count("BD"));
  EXPECT_FALSE(taken.count("B"));   // the room's own
  EXPECT_FALSE(taken.count("K"));   // Kitchen unused: reclaimable
  // A live product keeps its room's row in any case of the name, only that name.
  build().product("y", std::string("UTILITY ROOM"));
  build().product("z", std::string("Utilit"));
  EXPECT_TRUE(reclaimable("Utility", "UT"));
  build().product("w", std::string("kITCHEN"));
  EXPECT_FALSE(reclaimable("KITCHEN", "K"));
  EXPECT_FALSE(reclaimable("kitchen", "K"));
}

TEST_F(RefCodes, AProductInTheRoomInAnyCaseKeepsABuiltinRow) {
  const std::pair<const char*, bool> cases[] = {
      {"Living Room", false}, {"LIVING ROOM", false}, {"living room", false}, {"lIvInG rOoM", false},
      {"LIving room", false}, {"livING ROOm", false}, {"Living Rooms", true}, {"Living  Room", true},
      {"Livingroom", true},   {"Living Roo", true},   {"Lving Room", true},   {"Living Room ", true},
  };
  for (const auto& [room, reclaimable] : cases) {
    const std::string id = build().product("p", std::string(room));
    EXPECT_EQ(on_project([&](db::Connection& c) { return is_reclaimable_default(c, "Living Room", "LR"); }),
              reclaimable)
        << room;
    build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", id);
  }
}

TEST_F(RefCodes, CodeOwnerComparesTrimmedCapitals) {
  const std::string a = coded(" ab-1 ");
  build().sql("UPDATE products SET name = 'Tap' WHERE id = ?1", a);
  auto owner = [&](const std::string& code, const std::string& self) {
    return on_project([&](db::Connection& c) { return find_code_owner(c, code, self); });
  };
  EXPECT_EQ(owner("AB-1", "x"), "Tap");
  EXPECT_EQ(owner("ab-1", a), std::nullopt);
  EXPECT_EQ(owner("  ", "x"), std::nullopt);
  EXPECT_EQ(owner("AB-2", "x"), std::nullopt);
}

TEST_F(RefCodes, FormatIsStoredAndLoadedWithTheDefaultAsFallback) {
  auto load = [&] { return on_project([](db::Connection& c) { return load_ref_format(c); }); };
  EXPECT_EQ(load(), records::default_ref_format());
  for (const char* stored : {R"({"room_code":true,"position":"before","separator":"/","digits":2})", "not json",
                             R"({"room_code":true})"}) {
    build().sql("INSERT OR REPLACE INTO meta (key, value) VALUES ('ref_code_format', ?1)", std::string(stored));
    EXPECT_EQ(load(), records::default_ref_format()) << stored;
  }
  on_project([](db::Connection& c) { save_ref_format(c, kDash3); });
  EXPECT_EQ(meta("ref_code_format"), R"({"room_code":true,"position":"before","separator":"-","digits":3})");
  EXPECT_EQ(load(), kDash3);
  EXPECT_THROW(on_project([](db::Connection& c) { save_ref_format(c, RefFormat{true, RefPosition::After, "/", 9}); }),
               AppError);
  EXPECT_EQ(load(), kDash3);
}

TEST(RefCodeNumbers, ParsedUnderTheFormat) {
  struct Case {
    RefFormat f;
    const char *prefix, *code;
    std::optional<int64_t> n;
  } cases[] = {
      {kDash3, "K", "K-001", 1},
      {kDash3, "K", "K001", std::nullopt},
      {kDash3, "K", "K-", std::nullopt},
      {kDash3, "K", "K-1A", std::nullopt},
      {kDash3, "K", "K-+1", std::nullopt},
      {kDash3, "K", "K-9223372036854775808", std::nullopt},
      {{true, RefPosition::Before, "", 2}, "K", "K001", 1},
      {{true, RefPosition::After, ".", 2}, "BR", "07.BR", 7},
      {{true, RefPosition::After, ".", 2}, "BR", "07BR", std::nullopt},
      {{false, RefPosition::Before, "", 2}, "K", "K01", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_code_number(c.f, c.prefix, c.code), c.n) << c.code;
}

}  // namespace
}  // namespace mosk::ref_codes
