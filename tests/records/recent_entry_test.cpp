// The recent-projects records: written texts to the byte, both reading forms,
// presence rules and the reading messages.
#include <gtest/gtest.h>

#include "json/record.h"
#include "records/recent_entry.h"

namespace mosk::records {
namespace records_recent_entry_test {

// The message of a failed read from text, without its position.
template <class T>
std::string read_error(std::string_view text) {
  try {
    json::read_text<T>(text);
  } catch (const json::ReadError& e) {
    // `message()` leaves the position out, so the refusals in this file do not depend on columns
    // and an input can be reworded without recounting.
    return e.message();
  }
  // Differs from the reader's messages, so a text that was meant to be refused but reads shows up
  // as a mismatch.
  return "(read)";
}

// Sets just the three fields an entry can't be read without. The other fields keep their defaults,
// which makes this the expected result for the short forms too.
RecentEntry bare_entry() {
  RecentEntry e;
  e.path = "/home/ann/Kitchen.mosk";
  e.project_name = "Kitchen";
  e.opened_at = "2024-05-01T10:00:00+00:00";
  return e;
}

// Gives each field that `bare_entry` leaves alone a value, so that a field forgotten by the writer
// or the reader breaks the round trip. A new field of the record belongs here as well.
RecentEntry full_entry() {
  RecentEntry e = bare_entry();
  e.previous_opened_at = "2024-04-30T08:15:00.250+00:00";
  e.cover_thumb = "data:image/jpeg;base64,AAAA";
  e.captured_at = "2024-05-01T11:00:00+00:00";
  // Zero is a known count and must be written as 0; null is kept for a count that was never taken.
  e.open_task_count = 0;
  // The numbers follow the order of the fields and differ from each other, so two swapped fields
  // would show in the written text: 1 is `paused_count`, 0 `stale_count`, 2 `waiting_on_me_total`,
  // and so on up to 5 for `applicable_ready_sum`.
  e.byggesak_rollup = ByggesakRollup{ByggesakDeadline{"nabovarsel", "floor", "2024-05-15", "firm"}, 1, 0, 2, 3, 4, 5};
  // Mixes whole and fractional amounts to show how both are written. The figures agree with each
  // other: 100 + 25 = 125 and 10.5 + 2.63 = 13.13.
  e.specified_value = SpecifiedValueSummary{2, 3, {CurrencyTotal{"NOK", 100, 25, 125, 0, 10.5, 2.63, 13.13}}};
  e.project_facts = RecentProjectFacts{4, 2, 1, 0, CurrentVersionFacts{"V2", 1},
                                       CorrespondenceFacts{LatestCorrespondence{"2024-04-02", "in"}}};
  e.due_or_urgent_tasks = std::vector<DueOrUrgentTask>{
      {"t1", "l1", "Order tiles", "2024-04-30", std::nullopt, DueReason::Overdue}};
  e.is_example = true;
  e.project_budget = BudgetTarget{"project", std::nullopt, 50000, "NOK"};
  e.hidden_tools = {"board", "plans"};
  return e;
}

// An absent value is written as null and its key is kept. `is_example` and `hidden_tools` are
// written as false and [] instead, because the reader refuses null for both.
TEST(RecentEntryRecord, EntryWithoutFactsWritesEveryKey) {
  EXPECT_EQ(json::to_text(bare_entry()),
            R"({"path":"/home/ann/Kitchen.mosk","project_name":"Kitchen","opened_at":"2024-05-01T10:00:00+00:00",)"
            R"("previous_opened_at":null,"cover_thumb":null,"captured_at":null,"open_task_count":null,)"
            R"("byggesak_rollup":null,"specified_value":null,"project_facts":null,"due_or_urgent_tasks":null,)"
            R"("is_example":false,"project_budget":null,"hidden_tools":[]})");
}

TEST(RecentEntryRecord, FullEntryCompact) {
  // Amounts are floating point and keep a decimal when whole, so 100 becomes 100.0 and 50000
  // becomes 50000.0, while counts are written without one. The keys follow the order of the
  // record's fields.
  EXPECT_EQ(
      json::to_text(full_entry()),
      R"({"path":"/home/ann/Kitchen.mosk","project_name":"Kitchen","opened_at":"2024-05-01T10:00:00+00:00",)"
      R"("previous_opened_at":"2024-04-30T08:15:00.250+00:00","cover_thumb":"data:image/jpeg;base64,AAAA",)"
      R"("captured_at":"2024-05-01T11:00:00+00:00","open_task_count":0,)"
      R"("byggesak_rollup":{"next_deadline":{"source":"nabovarsel","framing":"floor","date":"2024-05-15",)"
      R"("certainty":"firm"},"paused_count":1,"stale_count":0,"waiting_on_me_total":2,)"
      R"("waiting_on_kommune_total":3,"applicable_total_sum":4,"applicable_ready_sum":5},)"
      R"("specified_value":{"priced_count":2,"total_count":3,"totals":[{"currency":"NOK","total":100.0,)"
      R"("vat_total":25.0,"gross_total":125.0,"markup_total":0.0,"contingency_total":10.5,)"
      R"("contingency_vat_total":2.63,"contingency_gross_total":13.13}]},)"
      R"("project_facts":{"product_count":4,"room_count":2,"scheme_count":1,"schedule_item_count":0,)"
      R"("current_version":{"name":"V2","earlier_count":1},)"
      R"("correspondence":{"latest":{"correspondence_date":"2024-04-02","direction":"in"}}},)"
      R"("due_or_urgent_tasks":[{"id":"t1","list_id":"l1","title":"Order tiles","due_date":"2024-04-30",)"
      R"("priority":null,"reason":"overdue"}],"is_example":true,)"
      R"("project_budget":{"axis":"project","key":null,"amount":50000.0,"currency":"NOK"},)"
      R"("hidden_tools":["board","plans"]})");
}

TEST(RecentEntryRecord, StoreIndented) {
  // An empty list stays on one line as [] in the indented layout too.
  EXPECT_EQ(json::to_text(RecentStore{}, json::Layout::Pretty), "{\n  \"entries\": []\n}");

  RecentEntry e = bare_entry();
  // `correspondence` is present but has no latest letter, so it must be written as an object
  // holding a null; `current_version` is absent and becomes null itself.
  e.project_facts = RecentProjectFacts{4, 2, 1, 0, std::nullopt, CorrespondenceFacts{}};
  e.hidden_tools = {"board"};
  // The line breaks and leading spaces inside this raw string are part of the expected text.
  // Indenting it to match the code around it would break the test.
  EXPECT_EQ(json::to_text(RecentStore{{e, bare_entry()}}, json::Layout::Pretty),
            R"({
  "entries": [
    {
      "path": "/home/ann/Kitchen.mosk",
      "project_name": "Kitchen",
      "opened_at": "2024-05-01T10:00:00+00:00",
      "previous_opened_at": null,
      "cover_thumb": null,
      "captured_at": null,
      "open_task_count": null,
      "byggesak_rollup": null,
      "specified_value": null,
      "project_facts": {
        "product_count": 4,
        "room_count": 2,
        "scheme_count": 1,
        "schedule_item_count": 0,
        "current_version": null,
        "correspondence": {
          "latest": null
        }
      },
      "due_or_urgent_tasks": null,
      "is_example": false,
      "project_budget": null,
      "hidden_tools": [
        "board"
      ]
    },
    {
      "path": "/home/ann/Kitchen.mosk",
      "project_name": "Kitchen",
      "opened_at": "2024-05-01T10:00:00+00:00",
      "previous_opened_at": null,
      "cover_thumb": null,
      "captured_at": null,
      "open_task_count": null,
      "byggesak_rollup": null,
      "specified_value": null,
      "project_facts": null,
      "due_or_urgent_tasks": null,
      "is_example": false,
      "project_budget": null,
      "hidden_tools": []
    }
  ]
})");
}

TEST(RecentEntryRecord, RoundTripsInBothLayouts) {
  RecentStore store{{full_entry(), bare_entry()}};
  EXPECT_EQ(json::read_text<RecentStore>(json::to_text(store)), store);
  EXPECT_EQ(json::read_text<RecentStore>(json::to_text(store, json::Layout::Pretty)), store);
  // Goes through a JSON value without any text in between, which is the other way a record can be
  // written and read.
  EXPECT_EQ(json::from_value<RecentEntry>(json::to_value(full_entry())), full_entry());
}

TEST(RecentEntryRecord, ShortFormsReadWithDefaults) {
  const RecentEntry want = bare_entry();
  // The same entry as an object with the required keys only, as an array cut off after the third
  // element, and as an object in another key order with nulls and an unknown nested value.
  for (std::string_view text : {
           R"({"path":"/home/ann/Kitchen.mosk","project_name":"Kitchen","opened_at":"2024-05-01T10:00:00+00:00"})",
           R"(["/home/ann/Kitchen.mosk","Kitchen","2024-05-01T10:00:00+00:00"])",
           R"({"opened_at":"2024-05-01T10:00:00+00:00","cover_thumb":null,"path":"/home/ann/Kitchen.mosk",)"
           R"("project_name":"Kitchen","unknown":{"deep":[1,2]},"open_task_count":null})",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json::read_text<RecentEntry>(text), want);
  }
  // Any text reads as a time.
  EXPECT_EQ(json::read_text<RecentEntry>(R"(["p","n","yesterday"])").opened_at, "yesterday");
}

// Both views point at string literals, which live as long as the program, so no copies are needed.
struct Refusal {
  std::string_view text;
  std::string_view message;
};

TEST(RecentEntryRecord, EntryRefusals) {
  // Null is fine for an optional field but not for `path`, `is_example` or `hidden_tools`: the
  // last two may be left out, yet must have their proper type when given. An entry of two elements
  // is one short of the shortest array that reads.
  const Refusal cases[] = {
      {R"(["p","n"])", "invalid length 2, expected struct RecentEntry with 14 elements"},
      {R"({"path":"p","project_name":"n"})", "missing field `opened_at`"},
      {R"({"path":"p","opened_at":"t"})", "missing field `project_name`"},
      {R"({"path":"p","project_name":"n","opened_at":"t","is_example":null})",
       "invalid type: null, expected a boolean"},
      {R"({"path":"p","project_name":"n","opened_at":"t","hidden_tools":null})",
       "invalid type: null, expected a sequence"},
      {R"({"path":"p","project_name":"n","opened_at":"t","open_task_count":2.0})",
       "invalid type: floating point `2.0`, expected i64"},
      {R"({"path":"p","project_name":"n","opened_at":"t","path":"q"})", "duplicate field `path`"},
      {R"({"path":null,"project_name":"n","opened_at":"t"})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error<RecentEntry>(c.text), c.message);
  }
}

TEST(RecentEntryRecord, NestedFactsRefusals) {
  // The array form is stricter than the object form here. Four counts alone are refused as an
  // array, which needs the two trailing nulls spelled out, while an object with the same four
  // counts reads.
  EXPECT_EQ(read_error<RecentProjectFacts>("[1,2,3,4]"),
            "invalid length 4, expected struct RecentProjectFacts with 6 elements");
  EXPECT_EQ(json::read_text<RecentProjectFacts>("[1,2,3,4,null,null]"), (RecentProjectFacts{1, 2, 3, 4, std::nullopt, std::nullopt}));
  EXPECT_EQ(json::read_text<RecentProjectFacts>(R"({"product_count":1,"room_count":2,"scheme_count":3,)"
                                                R"("schedule_item_count":4})"),
            (RecentProjectFacts{1, 2, 3, 4, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_error<RecentProjectFacts>(R"({"product_count":1,"room_count":2,"scheme_count":3})"),
            "missing field `schedule_item_count`");
  EXPECT_EQ(read_error<CurrentVersionFacts>(R"({"name":"V1"})"), "missing field `earlier_count`");
  EXPECT_EQ(read_error<CurrentVersionFacts>(R"(["V1"])"),
            "invalid length 1, expected struct CurrentVersionFacts with 2 elements");

  EXPECT_EQ(json::read_text<CorrespondenceFacts>("{}"), CorrespondenceFacts{});
  EXPECT_EQ(json::read_text<CorrespondenceFacts>("[null]"), CorrespondenceFacts{});
  // An empty object reads as no letter, but an empty array does not: its single element has to be
  // there, if only as null.
  EXPECT_EQ(read_error<CorrespondenceFacts>("[]"),
            "invalid length 0, expected struct CorrespondenceFacts with 1 element");
  EXPECT_EQ(read_error<RecentStore>("[]"), "invalid length 0, expected struct RecentStore with 1 element");
  // From the outside in, the brackets are the store, its list of entries and one entry given by
  // position. `at(0)` throws on an empty list instead of reading past its end.
  EXPECT_EQ(json::read_text<RecentStore>(R"([[["p","n","t"]]])").entries.at(0).path, "p");
}

TEST(RecentEntryRecord, NestedRecordsOfOtherAreas) {
  // A total may be given as currency and net total only.
  const CurrencyTotal nok{"NOK", 1200};
  EXPECT_EQ(json::read_text<CurrencyTotal>(R"({"currency":"NOK","total":1200})"), nok);
  EXPECT_EQ(json::read_text<CurrencyTotal>(R"(["NOK",1200])"), nok);
  EXPECT_EQ(read_error<CurrencyTotal>(R"(["NOK"])"), "invalid length 1, expected struct CurrencyTotal with 8 elements");
  // `total` is missing as well; the first missing field in the record's order is the one named.
  EXPECT_EQ(read_error<CurrencyTotal>(R"({"vat_total":1})"), "missing field `currency`");
  EXPECT_EQ(read_error<SpecifiedValueSummary>(R"({"priced_count":2.0,"total_count":2,"totals":[]})"),
            "invalid type: floating point `2.0`, expected i64");
  EXPECT_EQ(read_error<BudgetTarget>(R"(["project",null,5])"),
            "invalid length 3, expected struct BudgetTarget with 4 elements");

  // `next_deadline` may be absent, so the first field reported is `stale_count`. In the next check
  // the wrong type of `paused_count` is reported before the fields that are missing.
  EXPECT_EQ(read_error<ByggesakRollup>(R"({"paused_count":0})"), "missing field `stale_count`");
  EXPECT_EQ(read_error<ByggesakRollup>(R"({"paused_count":1.0})"),
            "invalid type: floating point `1.0`, expected i64");
  // `certainty` is plain text and takes "maybe" as it stands, unlike `reason` below, which accepts
  // a fixed set of names. The left-out `date` reads as none.
  EXPECT_EQ(json::read_text<ByggesakDeadline>(R"({"source":"x","framing":"y","certainty":"maybe"})"),
            (ByggesakDeadline{"x", "y", std::nullopt, "maybe"}));
  EXPECT_EQ(read_error<LatestCorrespondence>(R"(["2024-01-02"])"),
            "invalid length 1, expected struct LatestCorrespondence with 2 elements");

  // A reason may also be an object with the name as its only key and null as the value. It gives
  // the same result as the plain text "due_soon".
  EXPECT_EQ(json::read_text<DueOrUrgentTask>(R"({"id":"a","list_id":"l","title":"t","reason":{"due_soon":null}})")
                .reason,
            DueReason::DueSoon);
  EXPECT_EQ(read_error<DueOrUrgentTask>(R"({"id":"a","list_id":"l","title":"t","reason":"Overdue"})"),
            "unknown variant `Overdue`, expected one of `overdue`, `due_soon`, `high_priority_only`");
  // `reason` is the last of the six elements and has no default, so an array that ends before it
  // is refused.
  EXPECT_EQ(read_error<DueOrUrgentTask>(R"(["a","l","t","2024-01-01","high"])"),
            "invalid length 5, expected struct DueOrUrgentTask with 6 elements");
}

}  // namespace
}  // namespace mosk::records
