/*
 * Checks the permit summary records and the task records. Tables compare the JSON that permit
 * deadlines, rollups, correspondence and due tasks write back, or the exact refusal. The sorting
 * tests give small lists to the in-place sorts for due tasks and presentation cells and compare
 * the resulting order as a comma-separated string. The remaining tests settle which date texts
 * parse and the exact JSON of the stored task rows.
 */
#include <gtest/gtest.h>

#include "read_cases.h"
#include "records/permit_rollup.h"
#include "records/tasks.h"

namespace mosk::records_test {
namespace records_permits_tasks_test {

using namespace mosk::records;

TEST(PermitRecords, ReadAndWriteBack) {
  // Expected from both the object and the array form. A missing date comes back as an explicit
  // null, and `certainty` is free text, so a made-up word is kept.
  const std::string deadline_back = R"({"source":"permit_lapse","framing":"obligation","date":null,"certainty":"whatever"})";
  // A nullable field may be left out of an object but not out of an array, where later values
  // would shift into its place: the deadline without its null has 3 values and is refused, and so
  // is the rollup with 6 of 7. Counts refuse 1.0 because they are read as integers. If several
  // keys are missing, the first in record order is named, here `stale_count`, although later ones
  // are absent too.
  const std::vector<ReadCase> cases = {
      {via_text<ByggesakDeadline>, R"({"source":"permit_lapse","framing":"obligation","certainty":"whatever"})",
       deadline_back},
      {via_text<ByggesakDeadline>, R"(["permit_lapse","obligation",null,"whatever"])", deadline_back},
      {via_text<ByggesakDeadline>, R"(["permit_lapse","obligation","whatever"])",
       "invalid length 3, expected struct ByggesakDeadline with 4 elements at line 1 column 40"},
      {via_text<ByggesakDeadline>, R"({"date":"2026-01-01"})", "missing field `source` at line 1 column 21"},
      {via_text<ByggesakRollup>, R"({"paused_count":1,"stale_count":0,"waiting_on_me_total":2,"waiting_on_kommune_total":3,"applicable_total_sum":4,"applicable_ready_sum":5})",
       R"({"next_deadline":null,"paused_count":1,"stale_count":0,"waiting_on_me_total":2,"waiting_on_kommune_total":3,"applicable_total_sum":4,"applicable_ready_sum":5})"},
      {via_text<ByggesakRollup>, R"({"paused_count":1,"waiting_on_me_total":2})",
       "missing field `stale_count` at line 1 column 42"},
      {via_text<ByggesakRollup>, R"({"paused_count":1.0})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 19"},
      {via_text<ByggesakRollup>, R"([["nabovarsel","floor","2026-05-01","firm"],0,0,0,0,0])",
       "invalid length 6, expected struct ByggesakRollup with 7 elements at line 1 column 54"},
      {via_text<LatestCorrespondence>, R"(["2026-02-03","in"])",
       R"({"correspondence_date":"2026-02-03","direction":"in"})"},
      {via_text<LatestCorrespondence>, R"(["2026-02-03"])",
       "invalid length 1, expected struct LatestCorrespondence with 2 elements at line 1 column 14"},
      {via_text<LatestCorrespondence>, R"({})", "missing field `correspondence_date` at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(TaskRecords, DueOrUrgentReadAndWriteBack) {
  // A reason may be given as a plain name or as an object with that name and null, and is written
  // as the plain name. Names match by exact case, so "Overdue" is refused. In the five-value array
  // "overdue" lands in the priority's place, where free text is accepted, so the refusal concerns
  // the length and not the value.
  const std::vector<ReadCase> cases = {
      {via_text<DueOrUrgentTask>, R"({"id":"t","list_id":"l","title":"T","reason":{"due_soon":null}})",
       R"({"id":"t","list_id":"l","title":"T","due_date":null,"priority":null,"reason":"due_soon"})"},
      {via_text<DueOrUrgentTask>, R"(["t","l","T",null,"high","overdue"])",
       R"({"id":"t","list_id":"l","title":"T","due_date":null,"priority":"high","reason":"overdue"})"},
      {via_text<DueOrUrgentTask>, R"(["t","l","T",null,"overdue"])",
       "invalid length 5, expected struct DueOrUrgentTask with 6 elements at line 1 column 28"},
      {via_text<DueOrUrgentTask>, R"({"id":"t","list_id":"l","title":"T","reason":"Overdue"})",
       "unknown variant `Overdue`, expected one of `overdue`, `due_soon`, `high_priority_only` at line 1 column 54"},
      {via_text<DueOrUrgentTask>, R"({"id":"t","title":"T"})", "missing field `list_id` at line 1 column 22"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

DueOrUrgentTask task(std::string title, std::optional<std::string> due, std::optional<std::string> priority,
                     DueReason reason) {
  // The title doubles as the id, so it is copied rather than moved: both members need it.
  return DueOrUrgentTask{title, "l", title, std::move(due), std::move(priority), reason};
}

std::string titles(const std::vector<DueOrUrgentTask>& tasks) {
  std::string out;
  // The separator goes in front of each title but the first, which leaves no trailing comma.
  for (const auto& t : tasks) out += (out.empty() ? "" : ",") + t.title;
  return out;
}

TEST(TaskRecords, DueOrUrgentOrder) {
  using D = DueReason;
  struct Case {
    std::vector<DueOrUrgentTask> tasks;
    std::string order;
  };
  // Each list is given in an order that differs from the expected one, so a sort that did nothing
  // would fail. The keys apply in turn: rank, then due date, then title. In the first list
  // soonHigh, due on the 12th, precedes soon, due on the 11th, because rank is compared first.
  // Among the undated tasks "bad" precedes "none" by title, so an unreadable date counts the same
  // as no date.
  const std::vector<Case> cases = {
      // rank: overdue+high, overdue, due soon+high, due soon, high only
      {{task("hp", std::nullopt, "high", D::HighPriorityOnly), task("soon", "2026-06-11", std::nullopt, D::DueSoon),
        task("soonHigh", "2026-06-12", "high", D::DueSoon), task("late", "2026-06-01", "low", D::Overdue),
        task("lateHigh", "2026-06-09", "high", D::Overdue)},
       "lateHigh,late,soonHigh,soon,hp"},
      // high priority beats an earlier due date within overdue
      {{task("old", "2025-06-01", std::nullopt, D::Overdue), task("high", "2026-05-30", "high", D::Overdue)},
       "high,old"},
      // "High" is not high
      {{task("b", "2026-06-01", "High", D::Overdue), task("a", "2026-06-02", "high", D::Overdue)}, "a,b"},
      // no or unreadable date after every dated task of the rank
      {{task("none", std::nullopt, "high", D::HighPriorityOnly), task("bad", "soon", "high", D::HighPriorityOnly),
        task("far", "2999-01-01", "high", D::HighPriorityOnly)},
       "far,bad,none"},
      // due date read as a date, not text: 2026-6-9 before 2026-06-10
      {{task("x", "2026-06-10", std::nullopt, D::DueSoon), task("y", "2026-6-9", std::nullopt, D::DueSoon)}, "y,x"},
      // then title by bytes
      {{task("b", "2026-06-10", std::nullopt, D::DueSoon), task("B", "2026-06-10", std::nullopt, D::DueSoon),
        task("ab", "2026-06-10", std::nullopt, D::DueSoon), task("a", "2026-06-10", std::nullopt, D::DueSoon)},
       "B,a,ab,b"},
  };
  // Each case is copied because the sort works in place and the table is const.
  for (auto c : cases) {
    sort_due_or_urgent(c.tasks);
    EXPECT_EQ(titles(c.tasks), c.order);
  }
}

TEST(TaskRecords, PresentationCellPrecedence) {
  // The value is fixed at "v" since the order does not depend on it in these cases.
  auto cell = [](std::string id, std::string subject, std::string status, std::string updated) {
    return CellCandidate{std::move(id), std::move(subject), "v", std::move(status), std::move(updated)};
  };
  struct Case {
    std::vector<CellCandidate> cells;
    std::set<std::string> preferred;
    std::string order;
  };
  // The keys apply in this order: a preferred subject, then status with approved before sent
  // before the rest, then the later update, then the smaller id. In the third case a draft from
  // 2020 comes first because its subject "p" is preferred, although the other cell is approved and
  // newer. An unknown status such as "weird" is sorted behind sent and not refused.
  const std::vector<Case> cases = {
      {{cell("a", "s", "sent", "t1"), cell("b", "s", "approved", "t1")}, {}, "b,a"},
      {{cell("a", "s", "draft", "t"), cell("b", "s", "weird", "t"), cell("c", "s", "sent", "t"),
        cell("d", "s", "approved", "t")},
       {},
       "d,c,a,b"},
      {{cell("a", "s", "approved", "2026-01-01"), cell("b", "p", "draft", "2020-01-01")}, {"p"}, "b,a"},
      {{cell("a", "s", "sent", "2026-01-01"), cell("b", "s", "sent", "2026-02-01")}, {}, "b,a"},
      {{cell("b", "s", "sent", "t"), cell("a", "s", "sent", "t")}, {}, "a,b"},
  };
  // Copied for the same reason as above: the cells are sorted in place.
  for (auto c : cases) {
    sort_cells_by_precedence(c.cells, c.preferred);
    std::string order;
    for (const auto& x : c.cells) order += (order.empty() ? "" : ",") + x.id;
    EXPECT_EQ(order, c.order);
  }
}

TEST(TaskRecords, DatesAsThePatternReadsThem) {
  struct Case {
    std::string text;
    bool reads;
  };
  // Month and day may have one or two digits but not three, and a year of more than four digits
  // needs a sign, so "+12024-01-01" reads and "12024-01-01" does not. The day has to exist in the
  // calendar: February 29 reads for 2024 but not for 2023. Text after the date makes it
  // unreadable.
  const std::vector<Case> cases = {
      {"2024-03-01", true}, {"2024-3-1", true},    {"24-03-01", true},    {"2024-02-30", false},
      {"2024-02-29", true}, {"2023-02-29", false}, {"2024-03-01x", false}, {"2024-003-01", false},
      {"12024-01-01", false}, {"+12024-01-01", true}, {"", false},       {"2024/03/01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ymd(c.text).has_value(), c.reads) << c.text;
}

TEST(TaskRecords, RowsGolden) {
  // `values` and `attachments` hold JSON as plain strings, so they are written quoted, with the
  // inner quotes escaped, and not as nested objects. Empty optional fields are written as null
  // rather than left out.
  TaskRow t{"t", "l", std::nullopt, std::nullopt, "Call", false, std::nullopt, 2, R"({"f":1})", std::nullopt, "[]",
            std::nullopt, "low", std::nullopt, "c", "u"};
  EXPECT_EQ(json::to_text(t),
            R"({"id":"t","list_id":"l","parent_task_id":null,"group_id":null,"title":"Call","done":false,"notes":null,)"
            R"("position":2.0,"values":"{\"f\":1}","schedule_item_id":null,"attachments":"[]","due_date":null,)"
            R"("priority":"low","assignee_name":null,"created_at":"c","updated_at":"u"})");
  // The position is a floating-point number, so a whole 1 is written as 1.0.
  EXPECT_EQ(json::to_text(TaskListRow{"l", "L", 1, "{}", "c", "u"}),
            R"({"id":"l","name":"L","position":1.0,"view_config":"{}","created_at":"c","updated_at":"u"})");
  EXPECT_EQ(json::to_text(TaskGroupRow{"g", "l", "G", 0.5, true, "c", "u"}),
            R"({"id":"g","list_id":"l","name":"G","position":0.5,"collapsed":true,"created_at":"c","updated_at":"u"})");
}

}  // namespace
}  // namespace mosk::records_test
