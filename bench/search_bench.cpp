// Search on generated data, each figure beside the same work done directly
// on an SQLite FTS5 table holding the same rows (the ratio is ours ÷ floor).
//
// In-project: the shared generated project (10,000 products, 5 alternatives
// each) plus 2,000 tasks, 3,000 text board items, 5,000 text markups, 1,500
// schedule items, 2,000 permit slots and 400 cached PDFs of 20 pages. The
// queries "a" (nearly every row), "paint", a word with no hit and five words:
//  - search_project with the kept index (median and p95 per query, and over
//    the mixed set), beside the same MATCH (bm25, LIMIT 500, snippet) on a
//    plain FTS5 table of the same rows;
//  - the first search after a one-row edit;
//  - the cold build (the first search), beside the record pass into a plain
//    FTS5 table.
//
// Cross-project: 200 projects of 5,000 rows each (four generated files,
// reached under 200 paths): indexing them all, re-indexing one project (by
// the span its rows were written in, and by a scan), an unchanged walk, and global_search_query for a word in a few thousand rows,
// a rare word and two words, beside one MATCH with bm25 and LIMIT 20 on the
// same index and beside the per-project count and ranked query.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/project_conn.h"
#include "global_search/store.h"
#include "product_project.h"
#include "records/recent_entry.h"
#include "recent/store.h"
#include "search/kinds.h"
#include "search/pdf_text.h"
#include "search/pdf_text_cache.h"
#include "search/search.h"
#include "support/seeded_project.h"

namespace {

using namespace bench_project;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Order matters: words() picks low indexes far more often, so "oak" and "floor" are the most
// common. "paint", "umber" and "zzyzx" must stay out of the list, because the benchmarks rely on
// words() adding "paint" at a chosen rate, on "umber" being planted by hand and on "zzyzx" having
// no hit. The last ten words start with "a" to feed the prefix query "a".
const std::vector<std::string> kVocabulary = {
    "oak",     "floor",   "wall",    "kitchen", "tile",    "white",   "grey",    "beam",    "roof",    "window",
    "door",    "stair",   "brick",   "stone",   "glass",   "steel",   "pine",    "birch",   "walnut",  "marble",
    "lamp",    "shelf",   "sink",    "tap",     "shower",  "bath",    "mirror",  "rug",     "sofa",    "chair",
    "table",   "bench",   "cabinet", "drawer",  "handle",  "hinge",   "panel",   "board",   "plank",   "joist",
    "gypsum",  "plaster", "mortar",  "grout",   "sealant", "primer",  "varnish", "stain",   "oil",     "wax",
    "north",   "south",   "east",    "west",    "upper",   "lower",   "inner",   "outer",   "front",   "rear",
    "order",   "deliver", "measure", "install", "check",   "approve", "send",    "call",    "meet",    "visit",
    "area",    "angle",   "arch",    "attic",   "annex",   "alcove",  "apron",   "awning",  "axis",    "acoustic"};

// Returns n words joined by spaces, or an empty string for n = 0. The generator is taken by
// reference and moves on with each draw, so adding or dropping a call changes the text made after
// it.
std::string words(std::mt19937& rng, int n, double paint_rate = 0.0) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    // Zipf-like: low indexes are common.
    const double u = unit(rng);
    // Squaring u skews the pick: with 80 words, index 0 needs u < 0.112 (about 11% of draws),
    // while index 79 needs u > 0.993 (under 1%). As u stays below 1, the index stays in range. The
    // second draw is made only when paint_rate is above 0.
    out += (paint_rate > 0 && unit(rng) < paint_rate) ? "paint"
                                                       : kVocabulary[static_cast<size_t>(u * u * kVocabulary.size())];
  }
  return out;
}

// Nearest-rank percentile on a sorted copy, which is why v is taken by value. For 40 samples, p =
// 0.95 gives 0.95 * 39 + 0.5 = 37.55, so index 37, the third largest; p = 0.5 gives index 20, the
// upper of the two middle values. No samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Adds the two figures as counters beside the library's own mean time. With 3 or 5 samples the p95
// is simply the slowest one (for 5: 0.95 * 4 + 0.5 = 4.3, index 4).
void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}

double since_ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// ---- in-project --------------------------------------------------------------

const std::vector<std::string> kQueries = {"a", "paint", "zzyzx", "paint wall oak floor kitchen"};

// Holds the generated project with its PDF text cache, and the plain FTS5 copy in floor. The
// constructor fills the project first, then the cache, then the copy, because the copy is read
// from the other two. One instance serves the in-project benchmarks, so an edit made by one of
// them is seen by those that run later.
struct InProject {
  Project p{5};
  db::Connection floor = db::Connection::open(":memory:");

  InProject() {
    // The cache store has to be open before its value is dereferenced further down and in
    // fill_plain.
    pdf_text_cache::open_store(p.h.states().pdf_text_cache, p.h.config_dir());
    std::mt19937 rng(7);
    p.on_db([&](db::Connection& c) {
      // One transaction around the whole fill spares SQLite a commit per row.
      db::Transaction tx(c);
      const std::string version = c.query_text("SELECT id FROM versions LIMIT 1");
      auto ins = [&](const std::string& sql, auto... args) { c.execute(sql, args...); };
      for (int l = 0; l < 20; ++l) {
        const std::string list = "list-" + std::to_string(l);
        ins("INSERT INTO task_lists (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", list,
            words(rng, 2), std::string(kStamp));
        // 20 lists of 100 tasks. With 3 title words at 2% and 8 note words at 1%, about 13% of the
        // tasks hold "paint".
        for (int t = 0; t < 100; ++t)
          ins("INSERT INTO tasks (id, list_id, title, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
              list + "-" + std::to_string(t), list, words(rng, 3, 0.02), words(rng, 8, 0.01), std::string(kStamp));
      }
      for (int b = 0; b < 10; ++b) {
        const std::string board = "board-" + std::to_string(b);
        ins("INSERT INTO boards (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", board, words(rng, 2),
            std::string(kStamp));
        for (int i = 0; i < 300; ++i)
          ins("INSERT INTO board_items (id, board_id, type, data, created_at, updated_at) "
              "VALUES (?1, ?2, 'text', json_object('content', ?3), ?4, ?4)",
              board + "-" + std::to_string(i), board, words(rng, 6, 0.02), std::string(kStamp));
      }
      for (int d = 0; d < 50; ++d) {
        const std::string drawing = "drawing-" + std::to_string(d);
        ins("INSERT INTO drawings (id, name, space_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", drawing,
            words(rng, 2), "space-" + std::to_string(d % kRooms), std::string(kStamp));
        for (int m = 0; m < 100; ++m)
          ins("INSERT INTO plan_markup_elements (id, version_id, drawing_id, page_index, kind, x, y, width, height, "
              "data, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'text', 0, 0, 1, 1, json_object('text', ?5), "
              "?6, ?6)",
              drawing + "-" + std::to_string(m), version, drawing, int64_t{m % 3}, words(rng, 4, 0.02),
              std::string(kStamp));
      }
      // Items 0 to 29 are roots with a null parent, and a later item hangs under root i % 30, so
      // item-95 goes under item-5. Roots are inserted first, so a parent exists before its
      // children.
      for (int i = 0; i < 1500; ++i)
        ins("INSERT INTO schedule_items (id, parent_id, name, notes, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
            "item-" + std::to_string(i), i < 30 ? std::optional<std::string>() : "item-" + std::to_string(i % 30),
            words(rng, 3), words(rng, 6, 0.01), std::string(kStamp));
      for (int k = 0; k < 5; ++k) {
        const std::string kase = "case-" + std::to_string(k);
        ins("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", kase,
            words(rng, 2), std::string(kStamp));
        for (int s = 0; s < 8; ++s)
          ins("INSERT INTO byggesak_sections (id, case_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
              kase + "-section-" + std::to_string(s), kase, words(rng, 2), std::string(kStamp));
      }
      // 5 and 8 share no factor, so s % 5 and s % 8 together reach all 40 sections, with 50 slots
      // in each. Slot 47 lands in case-2, section 7, whose id was built the same way above.
      for (int s = 0; s < 2000; ++s) {
        const std::string kase = "case-" + std::to_string(s % 5);
        const std::string slot = "slot-" + std::to_string(s);
        ins("INSERT INTO byggesak_slots (id, case_id, section_id, title, notes, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
            slot, kase, kase + "-section-" + std::to_string(s % 8), words(rng, 3), words(rng, 5, 0.01),
            std::string(kStamp));
        if (s < 400) {
          // The blob_hash "pdf-N" is the link to the text cache, which is filled below under the
          // same keys. The two spellings must stay equal or the permit slots have no PDF text.
          ins("INSERT INTO byggesak_slot_attachments (id, slot_id, blob_hash, file_name, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
              "att-" + std::to_string(s), slot, "pdf-" + std::to_string(s), "file-" + std::to_string(s) + ".pdf",
              std::string(kStamp));
          // Slot and attachment name each other, so the slot goes in first without an attachment,
          // then the attachment, and the slot is pointed at it last.
          ins("UPDATE byggesak_slots SET current_attachment_id = ?1 WHERE id = ?2", "att-" + std::to_string(s), slot);
        }
      }
      tx.commit();
    });
    auto& cache = *p.h.states().pdf_text_cache.value;
    {
      db::Transaction tx(cache);
      for (int d = 0; d < 400; ++d) {
        const std::string hash = "pdf-" + std::to_string(d);
        std::vector<std::string> pages;
        int64_t chars = 0;
        // The document row carries the total text length, so the 20 pages are made and summed
        // before anything is inserted. emplace_back returns the new page, whose size is added; the
        // words are plain ASCII, so bytes equal characters.
        for (int page = 0; page < 20; ++page) chars += (pages.emplace_back(words(rng, 120, 0.002))).size();
        cache.execute("INSERT INTO pdf_text_documents VALUES (?1, 20, ?2, ?3)", hash, chars, std::string(kStamp));
        for (int page = 0; page < 20; ++page)
          cache.execute("INSERT INTO pdf_text_pages VALUES (?1, ?2, ?3)", hash, int64_t{page},
                        pages[static_cast<size_t>(page)]);
      }
      tx.commit();
    }
    // Has to follow both commits, since it copies rows from the project and from the cache. The
    // copy is not refreshed later: names changed by the one-row-edit benchmark do not reach it.
    build_floor();
    // This first search builds the kept index, so that cost falls in the fixture and not in a
    // timed loop.
    if (search("zzyzx").empty()) throw std::runtime_error("search failed");
  }

  // The same rows in a plain FTS5 table: the record pass and the PDF pages.
  struct PlainSink final : search::SearchSink {
    // Held by reference, so the target connection must outlive the sink.
    db::Connection& db;
    explicit PlainSink(db::Connection& d) : db(d) {}
    // Keeps just the two texts of a document, in the column order that the bm25 weights of
    // floor_query count on: primary first, secondary second.
    void add(search::SearchDocument doc) override {
      auto st = db.prepare("INSERT INTO t (primary_text, secondary_text) VALUES (?1, ?2)");
      st.bind_all(doc.primary_text(), doc.secondary_text);
      st.run();
    }
  };
  // Can be called again on the same connection, since the old table is dropped first. It serves
  // both the fixture's floor and the cold-build floor, which passes a new database on each pass.
  void fill_plain(db::Connection& target) {
    target.exec("DROP TABLE IF EXISTS t");
    // The tokenizer decides what counts as a hit: unicode61 folds case, and remove_diacritics 0
    // keeps an accented letter apart from the plain one.
    target.exec(
        "CREATE VIRTUAL TABLE t USING fts5(primary_text, secondary_text, tokenize = 'unicode61 remove_diacritics 0')");
    PlainSink sink(target);
    db::Transaction tx(target);
    p.on_db([&](db::Connection& c) {
      search::kinds::index_all(c, sink);
      std::lock_guard lock(p.h.states().pdf_text_cache.mutex);
      search_pdf_text::index_permit_pdf_text(c, &*p.h.states().pdf_text_cache.value, sink);
    });
    tx.commit();
  }
  void build_floor() { fill_plain(floor); }

  // Turning the reply into text is part of the timed work wherever this is called inside a loop.
  std::string search(const std::string& q) { return must(p.h, "search_project", {{"query", q}}).dump(); }
  // Expects a finished FTS5 expression, as made by expression_of. bm25 gives better matches lower
  // values, so the plain ascending order puts the best first; a hit in the primary text weighs ten
  // times one in the secondary text. Column -1 lets FTS5 choose which column the snippet comes
  // from.
  int64_t floor_query(const std::string& expression) {
    auto st = floor.prepare(
        "SELECT rowid, snippet(t, -1, ?1, ?2, ?3, 12) FROM t WHERE t MATCH ?4 ORDER BY bm25(t, 10.0, 1.0) LIMIT 500");
    st.bind_all("\x01", "\x02", "\u2026", expression);
    // The sum reads both the row id and the snippet of each row, and gives the caller a value to
    // hand to DoNotOptimize. The number itself has no meaning.
    int64_t n = 0;
    while (st.step()) n += st.get_int(0) + static_cast<int64_t>(st.get_text(1).size());
    return n;
  }
};

// Built on the first call, which the benchmarks make before their timed loop, so the long setup
// stays out of the figures. A run filtered to the cross-project benchmarks never builds it.
InProject& in_project() {
  static InProject fixture;
  return fixture;
}

// Quotes each word and makes the last one a prefix: "paint wall" in q becomes "paint" "wall"*,
// which FTS5 reads as both terms required. Words are pasted in unescaped, so q must hold no double
// quote.
std::string expression_of(const std::string& q) {
  std::string e;
  size_t start = 0;
  // After the last word start is q.size() + 1, which ends the loop. The <= lets an empty q pass
  // once and give an empty quoted term instead of a bare star.
  while (start <= q.size()) {
    size_t end = q.find(' ', start);
    if (end == std::string::npos) end = q.size();
    if (!e.empty()) e += ' ';
    e += "\"" + q.substr(start, end - start) + "\"";
    start = end + 1;
  }
  return e + "*";
}

void BM_InProjectQuery(benchmark::State& state, const std::string& q) {
  auto& f = in_project();
  // An untimed run first, so the timed ones start with a built index and warm caches.
  f.search(q);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f.search(q));
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_InProjectQuery, a, std::string("a"))->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_InProjectQuery, paint, std::string("paint"))->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_InProjectQuery, no_hit, std::string("zzyzx"))->Unit(benchmark::kMillisecond)->Iterations(40);
// kQueries is defined earlier in the same file, so it is already constructed when this
// registration reads it during static initialisation.
BENCHMARK_CAPTURE(BM_InProjectQuery, five_words, kQueries[3])->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_InProjectQueryFts5Floor(benchmark::State& state, const std::string& q) {
  auto& f = in_project();
  // Built outside the loop, so the figure covers the SQL alone; the mixed floor below builds it
  // inside its timed part.
  const std::string e = expression_of(q);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f.floor_query(e));
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_InProjectQueryFts5Floor, a, std::string("a"))->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_InProjectQueryFts5Floor, paint, std::string("paint"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_InProjectQueryFts5Floor, no_hit, std::string("zzyzx"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(BM_InProjectQueryFts5Floor, five_words, kQueries[3])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// 80 passes over 4 queries give 20 timings of each. The p95 is index 75 of the sorted 80, so when
// one query is clearly slowest, it falls among that query's timings.
void BM_InProjectMixed(benchmark::State& state) {
  auto& f = in_project();
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f.search(kQueries[i++ % kQueries.size()]));
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK(BM_InProjectMixed)->Unit(benchmark::kMillisecond)->Iterations(80);

void BM_InProjectMixedFts5Floor(benchmark::State& state) {
  auto& f = in_project();
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f.floor_query(expression_of(kQueries[i++ % kQueries.size()])));
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK(BM_InProjectMixedFts5Floor)->Unit(benchmark::kMillisecond)->Iterations(80);

// The first search after one product's name changed (through the write path).
void BM_InProjectAfterOneRowEdit(benchmark::State& state) {
  auto& f = in_project();
  // Brings the index up to date before the first edit, so each timed search has one changed row to
  // take in.
  f.search("paint");
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The step of 37 spreads the edits over the products, and n in the new name makes each rename
    // a real change that adds a "paint" hit. The rename is kept out of both the library's time and
    // ms.
    must(f.p.h, "products_rename", {{"id", "product-" + std::to_string(n * 37 % kProducts)}, {"newName", "paint " + std::to_string(n)}});
    ++n;
    state.ResumeTiming();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f.search("paint"));
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK(BM_InProjectAfterOneRowEdit)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_InProjectColdBuild(benchmark::State& state) {
  auto& f = in_project();
  std::vector<double> ms;
  for (auto _ : state) {
    // Drops the kept index, so the next search must build it again. This happens before t0 and is
    // not in the reported median. The query "zzyzx" finds nothing, which leaves the build as
    // nearly all of the time.
    f.p.on_db([&](db::Connection&) { f.p.h.states().app.value->search.reset(); });
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(f.search("zzyzx"));
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK(BM_InProjectColdBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InProjectColdBuildFts5Floor(benchmark::State& state) {
  auto& f = in_project();
  std::vector<double> ms;
  for (auto _ : state) {
    // A new database per pass, opened before t0, so fill_plain starts from empty storage and the
    // fixture's floor stays untouched.
    auto scratch = db::Connection::open(":memory:");
    const auto t0 = Clock::now();
    f.fill_plain(scratch);
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK(BM_InProjectColdBuildFts5Floor)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- cross-project -------------------------------------------------------------

constexpr int kProjects = 200, kTemplates = 4;

// Writes four template files, then reaches them under 200 paths and opens the global store.
// Nothing is indexed here: index_all does that, so the indexing can be timed on its own.
struct CrossProject {
  Harness h;
  std::vector<std::string> paths;
  bool indexed = false;

  CrossProject() {
    std::vector<std::string> templates;
    for (int t = 0; t < kTemplates; ++t) {
      const std::string path = h.file("template-" + std::to_string(t) + ".mosk");
      mosk::testing::write_bytes(path, mosk::testing::seeded_project_bytes());
      auto c = db::open_conn(path);
      // A seed per template, so the four files hold different text.
      std::mt19937 rng(100 + t);
      db::Transaction tx(c);
      // 1,000 products, 3,000 alternatives, 1,000 tasks: 5,000 rows and the seed's few.
      for (int i = 0; i < 1000; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, ref_code, category, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, 'floor', ?4, ?4)",
                  id, words(rng, 3, 0.001), "R" + std::to_string(i), std::string(kStamp));
        for (int a = 0; a < 3; ++a)
          c.execute("INSERT INTO alternatives (id, product_id, name, manufacturer, notes, created_at, updated_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                    id + "-" + std::to_string(a), id, words(rng, 2, 0.001), words(rng, 1), words(rng, 5, 0.0003),
                    std::string(kStamp));
      }
      c.execute("INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'Tasks', ?1, ?1)",
                std::string(kStamp));
      // "umber" is planted once, as the first task title of template 0. Projects 0, 4, ... 196
      // reach that template, so the rare word has 50 hits across the 200 projects.
      for (int i = 0; i < 1000; ++i)
        c.execute("INSERT INTO tasks (id, list_id, title, notes, created_at, updated_at) "
                  "VALUES (?1, 'l', ?2, ?3, ?4, ?4)",
                  "t" + std::to_string(i), i == 0 && t == 0 ? std::string("umber") : words(rng, 3, 0.001),
                  words(rng, 6), std::string(kStamp));
      tx.commit();
      templates.push_back(path);
    }
    std::vector<mosk::records::RecentEntry> entries;
    for (int i = 0; i < kProjects; ++i) {
      const std::string path = h.file("project-" + std::to_string(i) + ".mosk");
      // The first is a file of its own (it is the one re-indexed); the others
      // reach the four generated files under paths of their own.
      if (i == 0) {
        // A real copy, because last_write_time follows links: touching a link to template 0 would
        // also make the 49 other projects on that template look changed.
        fs::copy_file(templates[0], path);
      } else {
        fs::create_symlink(templates[static_cast<size_t>(i % kTemplates)], path);
      }
      paths.push_back(path);
      mosk::records::RecentEntry e;
      e.path = path;
      e.project_name = "Project " + std::to_string(i);
      e.opened_at = kStamp;
      entries.push_back(e);
    }
    mosk::recent::save_entries(mosk::recent::recent_json_path(h.config_dir()), entries);
    global_search::open_store(h.states().global_search, h.config_dir());
  }
  // True when the project was indexed anew, false when it was found unchanged. Two benchmarks
  // throw on the answer they do not expect.
  bool reindex(const std::string& path) {
    return must(h, "global_search_reindex_if_stale", {{"path", path}, {"projectName", "P"}}).get<bool>();
  }
  void index_all() {
    for (const auto& p : paths) reindex(p);
    indexed = true;
  }
  db::Connection& store() { return *h.states().global_search.value; }
};

CrossProject& cross_project() {
  static CrossProject fixture;
  return fixture;
}
// Lets a benchmark run alone under a filter: the index is built here, before the timed loop,
// unless an earlier one has done it.
CrossProject& indexed_cross_project() {
  auto& f = cross_project();
  if (!f.indexed) f.index_all();
  return f;
}

void BM_GlobalIndexAll(benchmark::State& state) {
  // Takes the fixture without its index, as indexed_cross_project would do the work before the
  // clock starts. One iteration, because a second would just walk unchanged projects.
  auto& f = cross_project();
  for (auto _ : state) f.index_all();
  state.counters["rows"] = static_cast<double>(f.store().query_int("SELECT COUNT(*) FROM search_index"));
}
BENCHMARK(BM_GlobalIndexAll)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: the same 5,000-odd rows of one project inserted straight into
// the store's FTS5 table.
void BM_GlobalIndexOneFts5Floor(benchmark::State& state) {
  auto& f = indexed_cross_project();
  // Read before the timing starts. The column order here must match the placeholders ?1 to ?7 of
  // the insert below.
  auto rows = mosk::testing::rows(f.store(),
                                  "SELECT kind, ref_id, title, context, landing_json, primary_text, secondary_text "
                                  "FROM search_index WHERE project_path = '" + f.paths[1] + "'");
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Never committed, so the figure holds no commit cost. The statement is declared after the
    // transaction and is therefore destroyed before the rollback.
    db::Transaction tx(f.store());
    auto st = f.store().prepare(
        "INSERT INTO search_index (project_path, kind, ref_id, title, context, landing_json, primary_text, "
        "secondary_text) VALUES ('floor', ?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const auto& r : rows) {
      st.bind_all(r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
      st.run();
      st.reset();
    }
    ms.push_back(since_ms(t0));  // rolled back: the index keeps its size
  }
  report(state, ms);
}
BENCHMARK(BM_GlobalIndexOneFts5Floor)->Unit(benchmark::kMillisecond)->Iterations(5);

// Re-indexing one changed project: its rows found by the span this
// connection wrote them in (arg 1), or, for a project indexed by an earlier
// run, by a scan of the whole index (arg 0).
void BM_GlobalReindexOne(benchmark::State& state) {
  auto& f = indexed_cross_project();
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    // Moving the time forward by a second makes the file look changed while its content stays the
    // same, so the re-index writes the same rows and the index does not grow from pass to pass.
    fs::last_write_time(f.paths[0], fs::last_write_time(f.paths[0]) + std::chrono::seconds(1));
    // Cleared on each pass, because the re-index before it wrote the project's rows through this
    // same connection.
    if (state.range(0) == 0) f.store().exec("DELETE FROM temp.written_spans");
    state.ResumeTiming();
    const auto t0 = Clock::now();
    // A false here would mean that just the staleness check had been timed.
    if (!f.reindex(f.paths[0])) throw std::runtime_error("not re-indexed");
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK(BM_GlobalReindexOne)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// Times 200 checks per iteration with the library's clock alone. It relies on the re-index
// benchmark ending each pass with a re-index, so project 0 is not left stale.
void BM_GlobalUnchangedWalk(benchmark::State& state) {
  auto& f = indexed_cross_project();
  for (auto _ : state)
    for (const auto& p : f.paths)
      if (f.reindex(p)) throw std::runtime_error("re-indexed an unchanged project");
}
BENCHMARK(BM_GlobalUnchangedWalk)->Unit(benchmark::kMillisecond)->Iterations(10);

const std::vector<std::string> kGlobalQueries = {"paint", "umber", "oak floor"};

void BM_GlobalQuery(benchmark::State& state, const std::string& q) {
  auto& f = indexed_cross_project();
  std::vector<double> ms;
  Json last;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The reply is kept as JSON and not dumped to text, unlike in the in-project search.
    last = must(f.h, "global_search_query", {{"query", q}});
    ms.push_back(since_ms(t0));
  }
  int64_t total = 0;
  // Summed after the loop from the last reply. A group whose status has no total counts as 0.
  for (const auto& g : last["groups"]) total += g["status"].value("total", int64_t{0});
  state.counters["matching_rows"] = static_cast<double>(total);
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_GlobalQuery, paint, kGlobalQueries[0])->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_GlobalQuery, rare, kGlobalQueries[1])->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_GlobalQuery, two_words, kGlobalQueries[2])->Unit(benchmark::kMillisecond)->Iterations(20);

// The floor: one MATCH with bm25 and LIMIT 20 over the same index.
void BM_GlobalQueryFts5Floor(benchmark::State& state, const std::string& q) {
  auto& f = indexed_cross_project();
  const std::string e = expression_of(q);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Preparing the statement is inside the timed part. The bm25 weights go by column position,
    // with 10 for the seventh, so a change in the column order of search_index must be followed
    // here.
    auto st = f.store().prepare(
        "SELECT rowid, kind, title, landing_json FROM search_index WHERE search_index MATCH ?1 "
        "ORDER BY bm25(search_index, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 10.0, 1.0) LIMIT 20");
    st.bind(1, e);
    int64_t n = 0;
    while (st.step()) n += st.get_int(0);
    benchmark::DoNotOptimize(n);
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_GlobalQueryFts5Floor, paint, kGlobalQueries[0])->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_GlobalQueryFts5Floor, rare, kGlobalQueries[1])->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_GlobalQueryFts5Floor, two_words, kGlobalQueries[2])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// For comparison: a count and a ranked query per project, as in the first
// design (each scans every project's matches).
void BM_GlobalQueryPerProject(benchmark::State& state, const std::string& q) {
  auto& f = indexed_cross_project();
  const std::string e = expression_of(q);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    int64_t n = 0;
    // Two statements for each of the 200 paths make 400 MATCH queries per pass, against one in the
    // floor above. With a single iteration, the median and p95 are the same sample.
    for (const auto& p : f.paths) {
      n += f.store().query_int("SELECT COUNT(*) FROM search_index WHERE search_index MATCH ?1 AND project_path = ?2",
                               e, p);
      auto st = f.store().prepare(
          "SELECT kind, ref_id, title, context, landing_json FROM search_index WHERE search_index MATCH ?1 AND "
          "project_path = ?2 ORDER BY bm25(search_index, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 10.0, 1.0) LIMIT ?3");
      st.bind_all(e, p, int64_t{20});
      while (st.step()) ++n;
    }
    benchmark::DoNotOptimize(n);
    ms.push_back(since_ms(t0));
  }
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_GlobalQueryPerProject, paint, kGlobalQueries[0])->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Outside the unnamed namespace because it defines main, which the linker must find at global
// scope.
BENCHMARK_MAIN();
