// Permit cases at the size of a large project: 20 cases x 10 sections x 20
// slots (4,000 slots), each slot with 3 attachment revisions (the first
// deleted, the second superseded, the third current), 10 overlay elements on
// its current revision and saved form values on every revision.
//
// - byggesak_case_header_list through the dispatcher, beside its grouped
//   query alone;
// - byggesak_case_delete of one 200-slot case, beside the same statements
//   run straight on the connection in one transaction. The cascade's inner
//   selection of a slot's attachments takes deleted ones too, so the partial
//   (live-only) index on slot_id cannot serve it.
#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>

#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;

// These give 200 slots a case and 4,000 in all, with 12,000 attachments, 12,000 form value rows
// and 40,000 overlay elements. The 200 in the delete benchmarks' names is `kSections *
// kSlotsPerSection` and must follow any change here.
constexpr int kCases = 20, kSections = 10, kSlotsPerSection = 20, kRevisions = 3, kElements = 10;
// Serves as every creation time and also as the deletion time of each slot's first revision. A
// delete must use another stamp, or `restore` would revive those revisions too.
constexpr const char* kAt = "2024-01-01T00:00:00+00:00";

// The test harness's backend: the real dispatcher over a headless shell and a
// copy of the seeded project, filled once.
struct Backend : mosk::testing::Harness {
  Backend() {
    open_seeded("permits.mosk");
    state::with_conn(states().app, [](db::Connection& c) { populate(c); });
  }

  // An error answer becomes an exception, so a failing command stops the benchmark rather than
  // giving a misleading time.
  Json invoke(std::string name, Json args) {
    mosk::testing::Answer a = call(std::move(name), std::move(args));
    if (!a.ok) throw std::runtime_error(a.value.dump());
    return a.value;
  }

  static void populate(db::Connection& c) {
    // All rows go in under one transaction, which spares a commit for each insert.
    db::Transaction tx(c);
    auto ins_case = c.prepare(
        "INSERT INTO byggesak_cases (id, name, case_type, position, created_at, updated_at, "
        "application_submitted_date, supplement_requested_date, supplement_provided_date) "
        "VALUES (?1, ?2, 'ramme_ig', ?3, ?4, ?4, '2024-03-01', ?5, ?6)");
    auto ins_section = c.prepare(
        "INSERT INTO byggesak_sections (id, case_id, name, position, created_at, updated_at) "
        "VALUES (?1, ?2, 'Section', ?3, ?4, ?4)");
    auto ins_slot = c.prepare(
        "INSERT INTO byggesak_slots (id, case_id, section_id, title, done, status, applicability, position, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, 'Slot', ?4, ?5, ?6, ?7, ?8, ?8)");
    auto ins_attachment = c.prepare(
        "INSERT INTO byggesak_slot_attachments (id, slot_id, file_name, ordinal, is_current, created_at, "
        "updated_at, deleted_at) VALUES (?1, ?2, 'a.pdf', ?3, ?4, ?5, ?5, ?6)");
    auto ins_element = c.prepare(
        "INSERT INTO byggesak_overlay_elements (id, attachment_id, type, x, y, width, height, created_at, "
        "updated_at) VALUES (?1, ?2, 'note', 0, 0, 1, 1, ?3, ?3)");
    auto ins_values =
        c.prepare("INSERT INTO byggesak_form_values (attachment_id, values_json, updated_at) VALUES (?1, '{}', ?2)");
    const char* statuses[] = {"draft", "submitted", "under_review", "approved", "needs_revision"};
    for (int ci = 0; ci < kCases; ++ci) {
      const std::string case_id = "case-" + std::to_string(ci);
      // Left empty these bind as NULL. By `ci % 3` a case has no supplement request, an open one,
      // or one answered ten days later; `case-7` has an open one.
      std::optional<std::string> requested, provided;
      if (ci % 3 == 1) requested = "2024-04-01";
      if (ci % 3 == 2) requested = "2024-04-01", provided = "2024-04-11";
      ins_case.bind_all(case_id, "Case " + std::to_string(ci), double(ci + 1), kAt, requested, provided).run();
      ins_case.reset();
      for (int si = 0; si < kSections; ++si) {
        const std::string section_id = case_id + "-s" + std::to_string(si);
        ins_section.bind_all(section_id, case_id, double(si + 1), kAt).run();
        ins_section.reset();
        for (int li = 0; li < kSlotsPerSection; ++li) {
          const std::string slot_id = section_id + "-" + std::to_string(li);
          // For `li` = 7 the slot is done, "under_review" and not applicable. Slots 0, 7 and 14 of
          // each section are not applicable, which leaves 17 of 20, or 170 a case, for the header
          // counts.
          ins_slot
              .bind_all(slot_id, case_id, section_id, int64_t{li % 2}, statuses[li % 5],
                        li % 7 == 0 ? "not_applicable" : "required", double(li + 1), kAt)
              .run();
          ins_slot.reset();
          for (int ri = 0; ri < kRevisions; ++ri) {
            const std::string att_id = slot_id + "-r" + std::to_string(ri);
            // Revision 0 is deleted, revision 1 is live but not current, and revision 2 is live
            // and current.
            ins_attachment
                .bind_all(att_id, slot_id, int64_t{ri + 1}, int64_t{ri == kRevisions - 1}, kAt,
                          ri == 0 ? std::optional<std::string>(kAt) : std::nullopt)
                .run();
            ins_attachment.reset();
            // Written for the deleted revision too, so a case delete has 3 rows a slot to remove,
            // 600 in all.
            ins_values.bind_all(att_id, kAt).run();
            ins_values.reset();
            // Only the last revision, the current one, gets overlay elements.
            if (ri != kRevisions - 1) continue;
            for (int ei = 0; ei < kElements; ++ei) {
              ins_element.bind_all(att_id + "-e" + std::to_string(ei), att_id, kAt).run();
              ins_element.reset();
            }
          }
        }
      }
    }
    // What a delete takes away, kept to put back between iterations.
    c.exec(
        "CREATE TABLE bench_form_values AS SELECT * FROM byggesak_form_values;"
        "ANALYZE;");
    tx.commit();
  }

  // Brings the case back: every row stamped by the delete is live again.
  void restore(const std::string& case_id) {
    state::with_conn(states().app, [&](db::Connection& c) {
      // Must be read before the updates below, as the first of them clears this very value.
      std::string stamp = c.query_text("SELECT deleted_at FROM byggesak_cases WHERE id = ?1", case_id);
      db::Transaction tx(c);
      // Rows are matched by stamp alone, not by case, so the stamp must belong to one delete only.
      // First revisions carry `kAt` and stay deleted. `updated_at` keeps the time of the delete.
      for (const char* table : {"byggesak_cases", "byggesak_sections", "byggesak_slots", "byggesak_slot_attachments",
                                "byggesak_overlay_elements", "byggesak_correspondence", "documents"})
        c.execute(std::string("UPDATE ") + table + " SET deleted_at = NULL WHERE deleted_at = ?1", stamp);
      // Form values are removed outright, so there is no stamp to clear and they come back from
      // the copy made in `populate`. OR IGNORE passes over rows that conflict with those still
      // present.
      c.exec("INSERT OR IGNORE INTO byggesak_form_values SELECT * FROM bench_form_values");
      tx.commit();
    });
  }
};

// Built on the first call and shared by all the benchmarks here, which fetch it before their timed
// loops. Whatever one of them changes must therefore be undone for the next, as `restore` does
// after each delete.
Backend& backend() {
  static Backend b;
  return b;
}

void BM_CaseHeaderList(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) benchmark::DoNotOptimize(b.invoke("byggesak_case_header_list", Json::object()));
}
BENCHMARK(BM_CaseHeaderList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CaseHeaderListRawQuery(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) {
    state::with_conn(b.states().app, [&](db::Connection& c) {
      // Each comparison yields 0 or 1, so SUM counts matching slots. The LEFT JOIN keeps a case
      // without slots, where COALESCE turns the NULL sum into 0. A populated case gives 170
      // applicable, 90 done, 60 to work on and 70 sent in.
      auto st = c.prepare(
          "SELECT c.id, c.case_type, c.country, c.neighbor_notice_sent_date, c.application_submitted_date, "
          "c.supplement_requested_date, c.supplement_provided_date, c.review_track, c.review_track_source, "
          "c.extended_processing_deadline_date, c.permit_granted_date, "
          "COALESCE(SUM(s.applicability != 'not_applicable'), 0), "
          "COALESCE(SUM(s.applicability != 'not_applicable' AND s.done = 1), 0), "
          "COALESCE(SUM(s.applicability != 'not_applicable' AND s.status IN ('draft', 'needs_revision')), 0), "
          "COALESCE(SUM(s.applicability != 'not_applicable' AND s.status IN ('submitted', 'under_review')), 0) "
          "FROM byggesak_cases c LEFT JOIN byggesak_slots s ON s.case_id = c.id AND s.deleted_at IS NULL "
          "WHERE c.deleted_at IS NULL GROUP BY c.id ORDER BY c.position ASC, c.created_at ASC");
      // Column 11 is the applicable slot count; the 20 populated cases add 3,400. Summing it gives
      // the loop a result the compiler cannot discard.
      int64_t total = 0;
      while (st.step()) total += st.get_int(11);
      benchmark::DoNotOptimize(total);
    });
  }
}
BENCHMARK(BM_CaseHeaderListRawQuery)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CaseDelete200Slots(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) {
    b.invoke("byggesak_case_delete", {{"id", "case-7"}});
    // Bringing the case back is kept out of the time, yet must happen in every iteration, since
    // the next one needs `case-7` live again.
    state.PauseTiming();
    b.restore("case-7");
    // Moves the harness's clock on, so that a stamp taken from it differs from the previous
    // delete's.
    b.clock().advance_ms(1);
    state.ResumeTiming();
  }
}
// The fixed count bounds the untimed restores as well: 20 x 5 = 100 deletes, each with its
// restore.
BENCHMARK(BM_CaseDelete200Slots)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CaseDelete200SlotsRawStatements(benchmark::State& state) {
  Backend& b = backend();
  int64_t n = 0;
  for (auto _ : state) {
    // Adding to 100000000 keeps the fraction at nine digits: the first stamp ends in .100000001.
    // The count starts again in each repetition, which is harmless because `restore` has cleared
    // the earlier stamps by then.
    const std::string now = "2030-01-01T00:00:00." + std::to_string(100000000 + ++n) + "+00:00";
    state::with_conn(b.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      std::vector<std::string> slots;
      {
        // The ids are collected first and the statement goes out of scope with this block, so no
        // read is open on the slots while they are updated.
        auto st = c.prepare("SELECT id FROM byggesak_slots WHERE case_id = ?1 AND deleted_at IS NULL");
        st.bind(1, "case-7");
        while (st.step()) slots.push_back(st.get_text(0));
      }
      // Five statements a slot, so 1,000 for the case, before the ones that work on the case as a
      // whole.
      for (const auto& slot : slots) {
        c.execute(
            "UPDATE byggesak_correspondence SET deleted_at = ?1, updated_at = ?1 WHERE slot_id = ?2 AND deleted_at IS "
            "NULL",
            now, slot);
        // The inner selection does not look at `deleted_at`, so it finds all three revisions. Ten
        // elements a slot are stamped, those of the current one.
        c.execute(
            "UPDATE byggesak_overlay_elements SET deleted_at = ?1, updated_at = ?1 WHERE deleted_at IS NULL AND "
            "attachment_id IN (SELECT id FROM byggesak_slot_attachments WHERE slot_id = ?2)",
            now, slot);
        // A real delete, not a stamp, and it reaches the deleted revision's values too.
        c.execute(
            "DELETE FROM byggesak_form_values WHERE attachment_id IN (SELECT id FROM byggesak_slot_attachments WHERE "
            "slot_id = ?1)",
            slot);
        // Stamps two revisions a slot. The guard leaves the first with its old stamp, which is
        // what keeps it deleted after `restore`.
        c.execute(
            "UPDATE byggesak_slot_attachments SET deleted_at = ?1, updated_at = ?1 WHERE slot_id = ?2 AND deleted_at "
            "IS NULL",
            now, slot);
        c.execute("UPDATE documents SET deleted_at = ?1, updated_at = ?1 WHERE slot_id = ?2 AND deleted_at IS NULL",
                  now, slot);
      }
      // Matches by case what the slot loop did not stamp: correspondence not reached through a
      // live slot, then the 200 slots and 10 sections. Table names cannot be bound as parameters,
      // hence the joined string.
      for (const char* table : {"byggesak_correspondence", "byggesak_slots", "byggesak_sections"})
        c.execute(std::string("UPDATE ") + table +
                      " SET deleted_at = ?1, updated_at = ?1 WHERE case_id = ?2 AND deleted_at IS NULL",
                  now, "case-7");
      // Also a real delete, and `restore` does not bring these rows back; `populate` writes none.
      c.execute("DELETE FROM byggesak_case_date_settings WHERE case_id = ?1", "case-7");
      // Puts the shared stamp on the case row, where `restore` looks it up to find everything else
      // this delete marked.
      c.execute("UPDATE byggesak_cases SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", now, "case-7");
      tx.commit();
    });
    state.PauseTiming();
    b.restore("case-7");
    state.ResumeTiming();
  }
}
// Same iterations and repetitions as the command's benchmark, so the two aggregates compare
// directly.
BENCHMARK(BM_CaseDelete200SlotsRawStatements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
