// The computation reads the stored schedule in one narrow pass; here it is
// held to what the full reads (every column of list_items and
// list_dependencies, in their order) give the engine, on random stored
// schedules and on every column holding a value of the wrong type.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/change_log.h"
#include "schedule/compute.h"
#include "schedule/cpm_record.h"
#include "schedule/dates.h"
#include "schedule/dependencies.h"
#include "schedule/items.h"
#include "schedule/schedule_fixture.h"
#include "state/project_access.h"

namespace mosk::testing {
namespace schedule_compute_reads_test {

using namespace mosk::schedule;

// A Wednesday, and the same day the fixture's clock is set to. Both sides get it as the last
// choice for the anchor, so neither depends on the real date.
const Date kToday{2025, 1, 8};

// The computation as it was built from the full reads, answered as JSON:
// the result, or the error as the command would send it.
Json from_full_reads(db::Connection& c) {
  // Two levels of try keep the failures apart: whatever the reads throw goes to the outer handler
  // and is converted as a command would do it, while an engine failure is wrapped by the inner one
  // with its own prefix.
  try {
    std::vector<records::ScheduleItem> items = items::list_items(c);
    std::vector<records::ScheduleDependency> links = dependencies::list_dependencies(c);
    cpm::CpmInput in;
    // The calendar comes from the compute module's own loader, so this reference is independent of
    // that module for the items, links and anchor, but not for the calendar.
    in.calendar = compute::load_work_calendar(c);
    // The data date, else the earliest readable planned start, else today.
    std::optional<Date> anchor;
    // An unreadable text such as "someday" leaves the anchor empty, and the search through the
    // planned starts below goes ahead as if nothing were stored.
    if (auto text = db::meta_get(c, items::kDataDateKey)) anchor = read_stored_date(*text);
    if (!anchor)
      for (const auto& item : items)
        if (auto d = item.planned_start ? read_stored_date(*item.planned_start) : std::nullopt)
          if (!anchor || *d < *anchor) anchor = d;
    // Used when neither the data date nor one planned start could be read, which includes a
    // schedule without items.
    in.anchor = anchor.value_or(kToday);
    // An item is a summary as soon as a listed item names it as its parent, whatever its kind
    // says. This needs a full pass of its own, because a child may be listed before or after its
    // parent.
    std::set<std::string> parents, activities;
    for (const auto& item : items)
      if (item.parent_id) parents.insert(*item.parent_id);
    for (const auto& item : items) {
      if (parents.count(item.id)) continue;
      cpm::CpmActivity a;
      a.id = item.id;
      // A missing or negative duration counts as zero: both NULL and -2 give 0, while 8 stays 8.
      a.duration = std::max<int64_t>(item.duration_days.value_or(0), 0);
      if (item.planned_start) a.planned_start = read_stored_date(*item.planned_start);
      const std::string code = item.constraint_type.value_or("");
      using K = cpm::ConstraintKind;
      // Codes are matched exactly. "ASAP", "snet" and NULL match none of these lines and leave the
      // activity without a constraint.
      if (code == "ALAP") a.constraint = K::Alap;
      if (code == "SNET") a.constraint = K::Snet;
      if (code == "FNLT") a.constraint = K::Fnlt;
      if (code == "MSO") a.constraint = K::Mso;
      if (code == "MFO") a.constraint = K::Mfo;
      // The date is read only for a recognised code, so one stored beside "ASAP" never reaches the
      // engine.
      if (a.constraint && item.constraint_date) a.constraint_date = read_stored_date(*item.constraint_date);
      in.activities.push_back(a);
      activities.insert(item.id);
    }
    for (const auto& link : links) {
      // Links that touch a summary or an item not in the list must go, because the engine refuses
      // an input whose links name an unknown activity.
      if (!activities.count(link.pred_id) || !activities.count(link.succ_id)) continue;
      using T = cpm::LinkType;
      const std::string& t = link.dep_type;
      // Only the exact texts SS, FF and SF are told apart. Everything else, such as "ss", "XX" or
      // an empty text, becomes finish-to-start.
      in.links.push_back({link.pred_id, link.succ_id, link.lag_days,
                          t == "SS" ? T::SS : t == "FF" ? T::FF : t == "SF" ? T::SF : T::FS});
    }
    try {
      return json::to_value(cpm::compute(in));
    } catch (const cpm::CpmError& e) {
      return AppError::invalid(std::string("schedule CPM: ") + e.what()).to_json();
    }
  } catch (const std::exception& e) {
    return app_error_from(e)->to_json();
  }
}

// Gives the same JSON shapes as from_full_reads, a result or an error, so one comparison covers
// both outcomes.
Json computed(db::Connection& c) {
  try {
    return json::to_value(compute::compute_schedule(c, kToday));
  } catch (const std::exception& e) {
    return app_error_from(e)->to_json();
  }
}

class ScheduleComputeReads : public ScheduleTest {
 protected:
  void SetUp() override { open_at("2025-01-08T12:00:00Z"); }
  template <class F>
  auto on_conn(F&& f) {
    // Runs the callable on the open project's connection, so both computations and the direct SQL
    // work on the same stored data.
    return state::with_conn(states().app, std::forward<F>(f));
  }
};

TEST_F(ScheduleComputeReads, RandomStoredSchedulesComputeAsTheFullReadsDo) {
  // The fixed seed makes a failing round come back on the next run with the same standard library;
  // the distributions may draw other numbers with a different one.
  std::mt19937_64 rng(0x5c4ed);
  // Both ends are included, so pick(0, 6) can reach all seven entries of the arrays below. The
  // range must not be empty.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int percent) { return pick(0, 99) < percent; };
  auto date = [&](int from, int to) { return format_date(date_from_days(days_from_date(kToday) + pick(from, to))); };
  const char* kTypes[] = {"FS", "SS", "FF", "SF", "ss", "XX", ""};
  const char* kConstraints[] = {"ASAP", "ALAP", "SNET", "FNLT", "MSO", "MFO", "snet"};
  int computed_rounds = 0, tied_rounds = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    on_conn([&](db::Connection& c) {
      // Each round starts from empty tables. Dependencies go before items and exceptions before
      // calendars, so that no row is removed while another table still refers to it.
      c.exec(
          "DELETE FROM schedule_dependencies; DELETE FROM schedule_items; DELETE FROM calendar_exceptions; "
          "DELETE FROM calendars; DELETE FROM meta WHERE key = 'schedule_data_date'");
      // About three rounds in ten store no data date, and one in ten of the others stores an
      // unreadable one, so each step of the anchor choice is reached.
      if (chance(70)) c.execute("INSERT INTO meta (key, value) VALUES ('schedule_data_date', ?1)",
                                chance(90) ? date(-20, 20) : std::string("someday"));
      if (chance(50)) {
        std::string week = "[";
        // Each day is drawn on its own, so a week with no working day can come up too; both sides
        // must then give the same answer.
        for (int d = 0; d < 7; ++d) week += std::string(d ? "," : "") + (chance(70) ? "true" : "false");
        c.execute("INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at) "
                  "VALUES ('cal', 'C', ?1, 1, 't', 't')",
                  week + "]");
        // The same date can be drawn twice. OR IGNORE skips a row that a uniqueness rule refuses
        // instead of ending the round with an error.
        for (int e = pick(0, 6); e > 0; --e)
          c.execute("INSERT OR IGNORE INTO calendar_exceptions (id, calendar_id, date, working, created_at, "
                    "updated_at) VALUES (?1, 'cal', ?2, ?3, 't', 't')",
                    "e" + std::to_string(e), date(-10, 60), chance(50));
      }
      // Positions and creation times from small sets in some rounds, so that
      // rows tie and their order is SQLite's.
      const bool ties = chance(25);
      tied_rounds += ties;
      const int n = pick(0, 14);
      std::vector<std::string> ids;
      for (int i = 0; i < n; ++i) {
        ids.push_back("item-" + std::to_string(i));
        std::optional<std::string> parent;
        // A parent is taken from the items already made, so the parent chains cannot form a loop.
        if (i > 0 && chance(25)) parent = ids[pick(0, i - 1)];
        std::optional<int64_t> duration;
        if (chance(90)) duration = pick(-2, 8);
        std::optional<std::string> planned, constraint, constraint_date;
        if (chance(20)) planned = chance(90) ? date(-10, 40) : std::string("soon");
        if (chance(25)) constraint = kConstraints[pick(0, 6)];
        // Drawn apart from the constraint code, so a date without a code and a code without a date
        // both occur.
        if (chance(30)) constraint_date = date(-10, 40);
        // Dividing by 8 gives fractions that a double holds exactly, so positions such as 0.125
        // are stored without rounding. One row in twenty gets a deleted_at.
        c.execute(
            "INSERT INTO schedule_items (id, parent_id, name, position, duration_days, planned_start, "
            "constraint_type, constraint_date, created_at, updated_at, deleted_at) "
            "VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)",
            ids.back(), parent, ties ? double(pick(1, 4)) : double(pick(-1000, 1000)) / 8, duration, planned,
            constraint, constraint_date, ties ? "t" + std::to_string(pick(1, 2)) : "t" + std::to_string(i),
            chance(5) ? std::optional<std::string>("gone") : std::nullopt);
      }
      // With fewer than two items there is no pair to link, and with none pick(0, n - 1) would
      // have an empty range.
      for (int l = n > 1 ? pick(0, 2 * n) : 0; l > 0; --l) {
        int p = pick(0, n - 1), s = pick(0, n - 1);
        if (p == s) continue;
        // Links mostly run from the earlier item to the later one, which cannot form a loop. With
        // p = 4 and s = 1 the ends are swapped to 1 and 4 nine times in ten; the pair kept as
        // drawn may close a loop, and then the errors must agree.
        if (p > s && !chance(10)) std::swap(p, s);  // now and then a way back
        c.execute(
            "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at, "
            "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
            "link-" + std::to_string(l), ids[p], ids[s], kTypes[pick(0, 6)], pick(-5, 8),
            "t" + std::to_string(pick(1, 3)), chance(5) ? std::optional<std::string>("gone") : std::nullopt);
      }
      const Json want = from_full_reads(c);
      // Only a computed result has "items"; an error does not. The count feeds the check after the
      // loop.
      if (want.contains("items")) ++computed_rounds;
      EXPECT_EQ(computed(c), want);
    });
  }
  // Guards against a generator that yields almost only errors, which would agree without testing
  // much. A quarter of 300 rounds is about 75 tied ones, so 40 leaves room for chance.
  EXPECT_GT(computed_rounds, 150);
  EXPECT_GT(tied_rounds, 40);
}

TEST_F(ScheduleComputeReads, AValueOfTheWrongTypeFailsAsInTheFullReads) {
  build().sql("INSERT INTO meta (key, value) VALUES ('schedule_data_date', '2025-01-06')");
  const std::string a = build().schedule_item({.name = "A"});
  const std::string b = build().schedule_item({.name = "B"});
  const std::string lone = build().schedule_item({.name = "Lone"});
  build().schedule_link(a, b);
  // The last field says whether the full reads must fail on this value, so that the expectation
  // does not rest on the two sides agreeing alone.
  struct Case {
    const char* table;
    const char* column;
    db::Value value;
    bool fails;
  };
  // SQLite keeps a blob as a blob whatever type the column declares, so the wrong type really is
  // stored.
  const db::Value blob = std::vector<uint8_t>{0};
  // The rows marked false hold values the full reads accept: a whole number as pct_complete, NULL
  // as remaining_days, and blobs in the items' remote_id and the links' updated_by.
  const Case cases[] = {
      {"schedule_items", "id", blob, true},
      {"schedule_items", "parent_id", blob, true},
      {"schedule_items", "kind", blob, true},
      {"schedule_items", "name", blob, true},
      {"schedule_items", "wbs_code", blob, true},
      {"schedule_items", "position", std::string("first"), true},
      {"schedule_items", "position", blob, true},
      {"schedule_items", "color", blob, true},
      {"schedule_items", "gate_kind", blob, true},
      {"schedule_items", "gate_status", blob, true},
      {"schedule_items", "gate_date", blob, true},
      {"schedule_items", "planned_start", blob, true},
      {"schedule_items", "duration_days", 1.5, true},
      {"schedule_items", "duration_days", std::string("five"), true},
      {"schedule_items", "calendar_id", blob, true},
      {"schedule_items", "constraint_type", blob, true},
      {"schedule_items", "constraint_date", blob, true},
      {"schedule_items", "actual_start", blob, true},
      {"schedule_items", "actual_finish", blob, true},
      {"schedule_items", "pct_complete", std::string("half"), true},
      {"schedule_items", "pct_complete", int64_t{1}, false},
      {"schedule_items", "remaining_days", 2.5, true},
      {"schedule_items", "remaining_days", blob, true},
      {"schedule_items", "remaining_days", db::Null{}, false},
      {"schedule_items", "notes", blob, true},
      {"schedule_items", "remote_id", blob, false},
      {"schedule_items", "created_at", blob, true},
      {"schedule_items", "updated_at", blob, true},
      {"schedule_items", "updated_by", blob, true},
      {"schedule_dependencies", "id", blob, true},
      {"schedule_dependencies", "pred_id", blob, true},
      {"schedule_dependencies", "succ_id", blob, true},
      {"schedule_dependencies", "type", blob, true},
      {"schedule_dependencies", "lag_days", 0.5, true},
      {"schedule_dependencies", "lag_elapsed", std::string("yes"), true},
      {"schedule_dependencies", "created_at", blob, true},
      {"schedule_dependencies", "updated_at", blob, true},
      {"schedule_dependencies", "updated_by", blob, false},
  };
  // One value is broken at a time. For an item case ?2 is the lone item's id; for a link case it
  // is NULL, and the second half of the WHERE then takes every row.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.table) + "." + k.column);
    on_conn([&](db::Connection& c) {
      // Leaving the scope without a commit undoes the change, so no case sees the broken value of
      // the one before.
      db::Transaction tx(c);  // rolled back
      // Changing an id or a reference would otherwise fail at the UPDATE itself. The check is put
      // off to a commit that never comes. SQLite clears this setting at the end of each
      // transaction, so it must be set again inside every one.
      c.exec("PRAGMA defer_foreign_keys = ON");
      // Of the items, only the lone one changes: no link names it. The one
      // link changes whole.
      c.execute(std::string("UPDATE ") + k.table + " SET " + k.column + " = ?1 WHERE id = ?2 OR ?2 IS NULL",
                k.value, std::string(k.table) == "schedule_items" ? db::Value(lone) : db::Value(db::Null{}));
      const Json want = from_full_reads(c);
      // Only the error form has a "tag". Without this check two equal successes would pass where a
      // failure is due.
      EXPECT_EQ(want.contains("tag"), k.fails) << want;
      EXPECT_EQ(computed(c), want);
    });
  }
}

}  // namespace schedule_compute_reads_test
}  // namespace mosk::testing
