// Reading and writing a document of about 50 MB of records, with our engine
// and with nlohmann-json doing the same work on the same machine.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "json/record.h"

namespace {

namespace json = mosk::json;

struct Size3 {
  double width = 0;
  double height = 0;
  double depth = 0;
};
inline auto json_record(json::Tag<Size3>) {
  return json::record<Size3>("Size3", json::field("width", &Size3::width), json::field("height", &Size3::height),
                             json::field("depth", &Size3::depth));
}

struct Item {
  std::string id;
  std::string name;
  int64_t quantity = 0;
  double unit_price = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Size3 size;
  bool chosen = false;
  uint32_t position = 0;
};
inline auto json_record(json::Tag<Item>) {
  // These keys must match those in from_json() below, since the nlohmann-json benchmarks read the
  // text that json::to_text() writes from this description.
  return json::record<Item>("Item", json::field("id", &Item::id), json::field("name", &Item::name),
                            json::field("quantity", &Item::quantity), json::field("unitPrice", &Item::unit_price),
                            json::field("note", &Item::note), json::field("tags", &Item::tags),
                            json::field("size", &Item::size), json::field("chosen", &Item::chosen),
                            json::field("position", &Item::position));
}

struct Catalogue {
  std::string title;
  std::vector<Item> items;
};
inline auto json_record(json::Tag<Catalogue>) {
  return json::record<Catalogue>("Catalogue", json::field("title", &Catalogue::title),
                                 json::field("items", &Catalogue::items));
}

// The same shapes for nlohmann-json.
void to_json(nlohmann::json& j, const Size3& s) { j = {{"width", s.width}, {"height", s.height}, {"depth", s.depth}}; }
// nlohmann-json finds these functions through the argument's namespace, so they must stay in the
// same one as the types. at() throws when a key is missing, so a mismatch ends in an error and not
// in zeros.
void from_json(const nlohmann::json& j, Size3& s) {
  j.at("width").get_to(s.width);
  j.at("height").get_to(s.height);
  j.at("depth").get_to(s.depth);
}
void to_json(nlohmann::json& j, const Item& i) {
  // A braced list of pairs that each begin with a string becomes an object. Both branches for the
  // note are spelled as json values because the conditional needs one common type; an empty note
  // is written as null.
  j = {{"id", i.id},
       {"name", i.name},
       {"quantity", i.quantity},
       {"unitPrice", i.unit_price},
       {"note", i.note ? nlohmann::json(*i.note) : nlohmann::json()},
       {"tags", i.tags},
       {"size", i.size},
       {"chosen", i.chosen},
       {"position", i.position}};
}
void from_json(const nlohmann::json& j, Item& i) {
  j.at("id").get_to(i.id);
  j.at("name").get_to(i.name);
  j.at("quantity").get_to(i.quantity);
  j.at("unitPrice").get_to(i.unit_price);
  // The key has to be present even without a note; null then means none.
  const auto& n = j.at("note");
  if (n.is_null()) i.note.reset();
  else i.note = n.get<std::string>();
  j.at("tags").get_to(i.tags);
  j.at("size").get_to(i.size);
  j.at("chosen").get_to(i.chosen);
  j.at("position").get_to(i.position);
}
void to_json(nlohmann::json& j, const Catalogue& c) { j = {{"title", c.title}, {"items", c.items}}; }
void from_json(const nlohmann::json& j, Catalogue& c) {
  j.at("title").get_to(c.title);
  j.at("items").get_to(c.items);
}

// Adds items until their text reaches target_bytes, so the last one may overshoot; a target of 0
// gives no items. The fixed seed gives the same catalogue on every run of a build.
Catalogue make_catalogue(size_t target_bytes) {
  // Quotes, a line break and letters outside ASCII are mixed in so that strings exercise escaping
  // and UTF-8. next() % 16 picks the word, so the list must keep 16 entries.
  static const char* kWords[] = {"oak", "chair", "Lamp", "sofa", "brass", "linen", "Ærlig", "bord", "wall", "tile",
                                 "matte", "grey", "\"quoted\"", "line\nbreak", "café", "sink"};
  uint64_t seed = 42;
  auto next = [&] {
    // The multiplication wraps modulo 2^64 by design. The shift keeps the top 31 bits, as the low
    // bits of such a generator repeat quickly, and the result always fits an int.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  auto words = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
      if (k) s += ' ';
      s += kWords[next() % 16];
    }
    return s;
  };
  Catalogue c;
  c.title = "Benchmark catalogue";
  size_t bytes = 0;
  while (bytes < target_bytes) {
    Item i;
    i.id = "7f3c2a10-" + std::to_string(next() % 10000) + "-4b1e-9d2f-" + std::to_string(next());
    i.name = words(2 + static_cast<int>(next() % 4));
    i.quantity = static_cast<int64_t>(next() % 2000) - 100;
    i.unit_price = static_cast<double>(next() % 1000000) / 100.0;
    // Two items in three get a note, of 5 to 14 words, so both the null and the text case are
    // covered.
    if (next() % 3) i.note = words(5 + static_cast<int>(next() % 10));
    for (int t = static_cast<int>(next() % 4); t > 0; --t) i.tags.push_back(words(1));
    // The depth is a product with 0.1 on purpose left unrounded: 0.1 * 3 is 0.30000000000000004,
    // which makes number reading and writing work through long digits.
    i.size = {static_cast<double>(next() % 3000) / 10.0, static_cast<double>(next() % 100), 0.1 * (next() % 77)};
    i.chosen = next() % 2;
    i.position = static_cast<uint32_t>(next() % 100000);
    // Writes the item once just to measure it, plus 1 for the comma; this has to come before the
    // move below empties it.
    bytes += json::to_text(i).size() + 1;
    c.items.push_back(std::move(i));
  }
  return c;
}

const Catalogue& catalogue() {
  // Built on the first call and then shared by all benchmarks; 50u << 20 is 52,428,800 bytes.
  static const Catalogue c = make_catalogue(50u << 20);
  return c;
}
const std::string& document() {
  static const std::string text = json::to_text(catalogue());
  return text;
}

// Writers also pass the size of document(), so all rates refer to the same number of bytes
// whatever length a library's own output has.
void done(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ReadRecords_Mosk(benchmark::State& state) {
  const std::string& text = document();
  // The result is a temporary, so freeing it is part of the measured time; the text was fetched
  // before the loop, so building it is not.
  for (auto _ : state) benchmark::DoNotOptimize(json::read_text<Catalogue>(text));
  done(state, text.size());
}
void BM_ReadRecords_Nlohmann(benchmark::State& state) {
  const std::string& text = document();
  // Two steps are timed here, parsing into a generic value and converting that to the structs.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).get<Catalogue>());
  done(state, text.size());
}
void BM_ReadValue_Mosk(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  done(state, text.size());
}
void BM_ReadValue_Nlohmann(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  done(state, text.size());
}
void BM_ReadValue_NlohmannOrdered(benchmark::State& state) {
  const std::string& text = document();
  // ordered_json keeps keys in document order, where nlohmann::json sorts them in a map.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  done(state, text.size());
}
void BM_WriteRecords_Mosk(benchmark::State& state) {
  const Catalogue& c = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_text(c));
  done(state, document().size());
}
void BM_WriteRecords_Nlohmann(benchmark::State& state) {
  const Catalogue& c = catalogue();
  // Converting the structs to a generic value is timed along with the writing.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json(c).dump());
  done(state, document().size());
}
void BM_WriteValue_Mosk(benchmark::State& state) {
  // Parsed ahead of the loop, so only the writing is measured.
  const mosk::Json value = json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(json::write_json(value));
  done(state, document().size());
}
void BM_WriteValue_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
  done(state, document().size());
}

// A fixed count of 4 passes replaces the library's own search for a run length, which keeps each
// benchmark to about 200 MB of text.
#define MOSK_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(4)
MOSK_BENCH(BM_ReadRecords_Mosk);
MOSK_BENCH(BM_ReadRecords_Nlohmann);
MOSK_BENCH(BM_ReadValue_Mosk);
MOSK_BENCH(BM_ReadValue_Nlohmann);
MOSK_BENCH(BM_ReadValue_NlohmannOrdered);
MOSK_BENCH(BM_WriteRecords_Mosk);
MOSK_BENCH(BM_WriteRecords_Nlohmann);
MOSK_BENCH(BM_WriteValue_Mosk);
MOSK_BENCH(BM_WriteValue_Nlohmann);

}  // namespace

BENCHMARK_MAIN();
