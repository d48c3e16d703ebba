// Presentation versions: the rounds of a set, their order, money and
// delivery date.
#include <gtest/gtest.h>

#include "dispatch/write.h"
#include "presentations/presenter/presenter_fixture.h"

namespace mosk::testing {
namespace {

class PresentationRounds : public PresenterTest {
 protected:
  // Hands back the reply or the error alike, so accepted and refused cases share one call. An
  // omitted maker is sent as an explicit null.
  Json money(const std::string& id, const Json& amount, const Json& currency, bool paid,
             const Json& made_by = nullptr) {
    return call("presentation_version_money_set",
                {{"id", id}, {"amount", amount}, {"currency", currency}, {"paid", paid}, {"madeBy", made_by}})
        .value;
  }
};

// A new round goes after the last live one. The label is trimmed before it's stored, and the money
// and delivery fields start out null, with paid false.
TEST_F(PresentationRounds, CreateAndPositions) {
  const std::string id = set();
  clock().set("2025-03-03T03:03:03Z");
  const int64_t before = last_log_id();
  take_events();
  Json first = ok("presentation_version_create", {{"setId", id}, {"label", "  Round 1 "}});
  EXPECT_EQ(first, (Json{{"id", first["id"]},
                         {"label", "Round 1"},
                         {"position", 1},
                         {"setId", id},
                         {"groupId", nullptr},
                         {"amount", nullptr},
                         {"currency", nullptr},
                         {"paid", false},
                         {"madeBy", nullptr},
                         {"deliveredOn", nullptr},
                         {"createdAt", "2025-03-03T03:03:03+00:00"},
                         {"updatedAt", "2025-03-03T03:03:03+00:00"}}));
  // The comparison above can't tell 1 from 1.0, since nlohmann compares numbers by value, so the
  // integer type needs its own check.
  EXPECT_TRUE(first["position"].is_number_integer());
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-03-03T03:03:03+00:00", "presentation_versions",
                                                    first["id"], "insert", std::nullopt, std::nullopt, std::nullopt,
                                                    "manual"}}));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  const std::string second = round(id);
  EXPECT_EQ(ok("presentation_versions_list", {{"setId", id}})[1]["position"], 2);
  ok("presentation_version_delete", {{"id", second}});
  // The deleted round held position 2, and 2 is given out again, so deleted rounds don't count
  // towards the next position.
  EXPECT_EQ(ok("presentation_version_create", {{"setId", id}, {"label", "R"}})["position"], 2);

  take_events();
  // Both arguments are bad here; the label error wins, which fixes the order of the checks.
  EXPECT_EQ(err("presentation_version_create", {{"setId", "nope"}, {"label", " "}}),
            invalid("version label cannot be empty"));
  EXPECT_EQ(err("presentation_version_create", {{"setId", "nope"}, {"label", "R"}}),
            invalid("presentation set not found: nope"));
  ok("presentation_set_delete", {{"id", id}});
  take_events();
  // A deleted set is refused with the same message as one that never existed.
  EXPECT_EQ(err("presentation_version_create", {{"setId", id}, {"label", "R"}}),
            invalid("presentation set not found: " + id));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ok("presentation_versions_list", {{"setId", "nope"}}), Json::array());
}

// Covers both edits together, because a deleted round must afterwards refuse each of them, and
// with different errors.
TEST_F(PresentationRounds, RenameAndDelete) {
  const std::string id = set();
  const std::string r = round(id, "First");
  clock().set("2025-05-05T00:00:00Z");
  const int64_t before = last_log_id();
  // Renaming to the current label isn't skipped: it still logs a row with equal old and new values
  // and moves the project's updated_at.
  ok("presentation_version_rename", {{"id", r}, {"label", "First"}});
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-05-05T00:00:00+00:00", "presentation_versions", r, "update",
                                                    "label", "First", "First", "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-05-05T00:00:00+00:00");
  EXPECT_EQ(ok("presentation_version_rename", {{"id", r}, {"label", " Final\t"}})["label"], "Final");
  // Here the id is checked before the label, the reverse of create, so the blank label goes
  // unreported.
  EXPECT_EQ(err("presentation_version_rename", {{"id", "nope"}, {"label", ""}}), invalid("version not found: nope"));

  const std::string s1 = subject(id), s2 = subject(id), s3 = subject(id);
  cell(s1, r);
  cell(s2, r);
  cell(s3, r);
  // The preview counts the live cells the delete would take along. An unknown id gives 0 rather
  // than an error.
  EXPECT_EQ(ok("presentation_version_delete_preview", {{"id", r}}), 3);
  EXPECT_EQ(ok("presentation_version_delete_preview", {{"id", "nope"}}), 0);
  clock().set("2025-06-06T00:00:00Z");
  take_events();
  EXPECT_EQ(ok("presentation_version_delete", {{"id", r}}), Json(nullptr));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  // The cells get the time of the round's own delete, so the new clock value picks out exactly the
  // three that went with it.
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_cells WHERE deleted_at = '2025-06-06T00:00:00+00:00'")[0][0],
            "3");
  EXPECT_EQ(ok("presentation_version_delete_preview", {{"id", r}}), 0);

  const int64_t mark = last_log_id();
  // On a deleted round, delete answers "not found" but rename answers kNoRows, unlike the rename
  // of an unknown id above. The label, log and events must all stay as they were.
  EXPECT_EQ(err("presentation_version_delete", {{"id", r}}), invalid("version not found: " + r));
  EXPECT_EQ(err("presentation_version_rename", {{"id", r}, {"label", "Ghost"}}), kNoRows);
  EXPECT_EQ(select("SELECT label FROM presentation_versions WHERE id = '" + r + "'")[0][0], "Final");
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_TRUE(events().empty());
}

// The order is replaced as a whole: the ids given must be those of the set's live rounds, and each
// round's position follows from its place in the list, counted from 1.
TEST_F(PresentationRounds, Reorder) {
  const std::string id = set();
  const std::string a = round(id), b = round(id), c = round(id);
  clock().set("2025-04-01T00:00:00Z");
  const int64_t before = last_log_id();
  Json list = ok("presentation_versions_reorder", {{"setId", id}, {"orderedIds", {c, a, b}}});
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{c, a, b}));
  EXPECT_EQ(pluck(list, "position"), (std::vector<Json>{1, 2, 3}));
  // A single row covers the whole reorder, with "*" in place of a round id and the requested ids
  // as a compact JSON array.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-04-01T00:00:00+00:00", "presentation_versions", "*",
                                                    "reorder", std::nullopt, std::nullopt,
                                                    "[\"" + c + "\",\"" + a + "\",\"" + b + "\"]", "manual"}}));
  take_events();
  EXPECT_EQ(err("presentation_versions_reorder", {{"setId", id}, {"orderedIds", {a, b}}}),
            invalid("presentation_versions_reorder: id set mismatch (actual: 3 ids, requested: 2 ids)"));
  EXPECT_TRUE(events().empty());

  ok("presentation_version_delete", {{"id", c}});
  // The repeated id is accepted, since the ids are compared as sets and {a, b, a} holds the same
  // two. Positions follow the list with the last mention winning: a gets 1, b gets 2, then a gets
  // 3, which leaves b before a with no round at 1.
  list = ok("presentation_versions_reorder", {{"setId", id}, {"orderedIds", {a, b, a}}});
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{b, a}));
  EXPECT_EQ(pluck(list, "position"), (std::vector<Json>{2, 3}));
  EXPECT_EQ(select("SELECT typeof(position) FROM presentation_versions WHERE id = '" + a + "'")[0][0], "integer");
  // An unknown set has no rounds, so an empty list matches it and the reply is empty too.
  EXPECT_EQ(ok("presentation_versions_reorder", {{"setId", "nope"}, {"orderedIds", Json::array()}}), Json::array());
}

// Each case runs against the same round, so a refused case also has to leave the log and the
// events alone.
TEST_F(PresentationRounds, Money) {
  const std::string r = round(set());
  struct Case {
    Json amount, currency;
    bool paid;
    Json made_by;
    Json stored_amount, stored_currency, stored_maker;  // when accepted
    std::string refusal;                                // when refused
  };
  const std::string pair = "amount and currency must be set together, or both left unset";
  // The currency is trimmed and upper-cased before its length is judged: "uß" has two letters but
  // becomes USS and passes. É is one letter after upper-casing but is still refused. Refusals
  // quote the text as it was given, so " usdx" keeps its space. Zero is a valid amount, and a
  // blank maker is stored as null. The last case has a bad amount as well, which shows that the
  // currency is checked first.
  const std::vector<Case> cases = {
      {1500, " usd ", true, "  Ola ", 1500.0, "USD", "Ola", ""},
      {0, "eur", false, "   ", 0.0, "EUR", nullptr, ""},
      {12.5, "uß", false, nullptr, 12.5, "USS", nullptr, ""},  // full upper-casing: ß is SS
      {nullptr, nullptr, true, "Kari", nullptr, nullptr, "Kari", ""},
      {100, nullptr, false, nullptr, {}, {}, {}, pair},
      {nullptr, "USD", false, nullptr, {}, {}, {}, pair},
      {100, "US", false, nullptr, {}, {}, {}, "currency must be a 3-letter ISO code, got \"US\""},
      {100, "US1", false, nullptr, {}, {}, {}, "currency must be a 3-letter ISO code, got \"US1\""},
      {100, " usdx", false, nullptr, {}, {}, {}, "currency must be a 3-letter ISO code, got \" usdx\""},
      {100, "\u00e9ur", false, nullptr, {}, {}, {}, "currency must be a 3-letter ISO code, got \"\u00e9ur\""},
      {-5, "USD", false, nullptr, {}, {}, {}, "amount must be a finite, non-negative number, got -5"},
      {-0.25, "USD", false, nullptr, {}, {}, {}, "amount must be a finite, non-negative number, got -0.25"},
      {-5, "U\"S", false, nullptr, {}, {}, {}, "currency must be a 3-letter ISO code, got \"U\\\"S\""},
  };
  // The reply, log row and event are checked per case, with the log mark taken afresh so that rows
  // from earlier cases don't count.
  for (const Case& k : cases) {
    clock().advance_ms(1000);
    const int64_t before = last_log_id();
    take_events();
    Json reply = money(r, k.amount, k.currency, k.paid, k.made_by);
    if (!k.refusal.empty()) {
      EXPECT_EQ(reply, invalid(k.refusal)) << k.currency.dump();
      EXPECT_TRUE(log_rows(before).empty());
      EXPECT_TRUE(events().empty());
      continue;
    }
    EXPECT_EQ(reply["amount"], k.stored_amount) << k.currency.dump();
    EXPECT_EQ(reply["currency"], k.stored_currency);
    EXPECT_EQ(reply["paid"], k.paid);
    EXPECT_EQ(reply["madeBy"], k.stored_maker);
    // The logged value is an array in the fixed order amount, currency, paid, maker, and holds the
    // cleaned values, not the ones given.
    const Json logged = {k.stored_amount, k.stored_currency, k.paid, k.stored_maker};
    const auto rows = log_rows(before);
    ASSERT_EQ(rows.size(), 1u);
    // The timestamp is copied from the row itself, so this comparison leaves the time out. There
    // is no old value, even though earlier cases had already stored money on this round.
    EXPECT_EQ(rows[0], (LogRow{rows[0].ts, "presentation_versions", r, "update", "money", std::nullopt,
                               dispatch::compact_json(logged), "manual"}));
    EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  }
  // The JSON writer keeps a decimal on whole amounts.
  money(r, 1500, "USD", true);
  // Starting one below the last id leaves just the row written by the call above.
  EXPECT_EQ(log_rows(last_log_id() - 1).back().new_value, "[1500.0,\"USD\",true,null]");

  const std::string dead = round(set("Other"));
  ok("presentation_version_delete", {{"id", dead}});
  for (const std::string& id : {std::string("nope"), dead})
    EXPECT_EQ(money(id, 1, "USD", false), invalid("presentation version not found: " + id));
  // The bad currency is reported although the round doesn't exist either, so the values are
  // checked before the id.
  EXPECT_EQ(money("nope", 1, "US", false), invalid("currency must be a 3-letter ISO code, got \"US\""));
}

// A date is stored trimmed, and blank text or null clears it.
TEST_F(PresentationRounds, DeliveryDate) {
  const std::string r = round(set());
  struct Case {
    Json given;
    Json stored;
  };
  // Each clearing value comes right after a real date, so a null in the reply means that something
  // was erased and not that the field was still empty.
  for (const Case& k : {Case{" 2024-02-29 ", "2024-02-29"}, Case{"", nullptr}, Case{"2024-12-31", "2024-12-31"},
                        Case{" \t", nullptr}, Case{"2025-01-01", "2025-01-01"}, Case{nullptr, nullptr}}) {
    const int64_t before = last_log_id();
    Json reply = ok("presentation_version_delivered_set", {{"id", r}, {"deliveredOn", k.given}});
    EXPECT_EQ(reply["deliveredOn"], k.stored) << k.given.dump();
    const auto rows = log_rows(before);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].field, "delivered_on");
    // The previous date isn't logged, even when one is being replaced or cleared.
    EXPECT_EQ(rows[0].old_value, std::nullopt);
    EXPECT_EQ(rows[0].new_value, k.stored.is_null() ? std::nullopt : std::optional<std::string>(k.stored));
  }
  take_events();
  // 2023 has no 29 February, so the calendar is checked as well as the shape. The others have a
  // missing zero, wrong separators, the wrong order and a trailing time. Each is sent with a
  // leading space that the message lacks: this refusal quotes the trimmed text, unlike the
  // currency one.
  for (const char* bad : {"2023-02-29", "2024-2-29", "2024/02/29", "29-02-2024", "2024-02-29T00:00"})
    EXPECT_EQ(err("presentation_version_delivered_set", {{"id", r}, {"deliveredOn", std::string(" ") + bad}}),
              invalid(std::string("delivered date must be YYYY-MM-DD, got \"") + bad + "\""));
  EXPECT_EQ(err("presentation_version_delivered_set", {{"id", "nope"}, {"deliveredOn", "2024-01-01"}}),
            invalid("presentation version not found: nope"));
  // With a bad date and an unknown id together, the date is reported.
  EXPECT_EQ(err("presentation_version_delivered_set", {{"id", "nope"}, {"deliveredOn", "1.1.2024"}}),
            invalid("delivered date must be YYYY-MM-DD, got \"1.1.2024\""));
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace mosk::testing
