// Writing the product-summary list of a large project (10,000 records) and
// reading a capture-queue listing of 1,000 cloud clips from its text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "records/clips.h"
#include "records/products.h"

namespace {

using mosk::records::CloudClip;
using mosk::records::ProductSummary;

// Every fifth record, from i = 0 on, keeps only its id and an alt_count of 0; the others get the
// chosen fields as well. The vector has its full size before the loop, so the reference s stays
// valid while a record is filled.
std::vector<ProductSummary> summaries(size_t n) {
  std::vector<ProductSummary> out(n);
  for (size_t i = 0; i < n; ++i) {
    ProductSummary& s = out[i];
    // Adding i to a twelve-digit number keeps the id at 36 characters, the length of a UUID: 24
    // from the prefix and 12 from the number. For i = 7 it ends in 100000000007.
    s.product_id = "5b0e6f0c-3a1d-4e8b-9c1f-" + std::to_string(100000000000 + i);
    s.alt_count = static_cast<int64_t>(i % 5);
    if (i % 5 == 0) continue;  // a fifth without alternatives: mostly nulls
    s.has_chosen = true;
    s.cover_image_hash = "sha256-" + std::to_string(i);
    s.image_hashes = {"sha256-" + std::to_string(i), "sha256-" + std::to_string(i + 1)};
    s.cover_alt_id = "alt-" + std::to_string(i);
    s.chosen_total = 1234.5 + static_cast<double>(i);
    s.chosen_currency = "NOK";
    s.chosen_units_to_buy = 3;
    // The quotient, 137.1666..., has no short decimal form, so the writer meets a full-length
    // double beside short ones such as 7.5.
    s.chosen_effective_rate = 411.5 / 3.0;
    s.chosen_effective_rate_unit = "m2";
    // The amounts agree with each other: 3 x 411.5 = 1234.5, 25 % of that is 308.625, and the two
    // add up to 1543.125. Of the amounts, only chosen_total also moves with i.
    s.chosen_vat_amount = 308.625;
    s.chosen_gross = 1543.125;
    s.chosen_vat_rate_pct = 25;
    s.chosen_markup_pct = 10;
    s.chosen_alt_id = s.cover_alt_id;
    s.chosen_markup_amount = 123.45;
    s.chosen_waste_pct = 7.5;
    s.chosen_manufacturer = "Nordic Floors";
    s.chosen_item_no = "NF-" + std::to_string(i);
    s.chosen_qty = 3;
    s.chosen_unit = "box";
    s.chosen_demand_qty = 8.2;
    s.chosen_demand_unit = "m2";
    s.chosen_unit_price = 411.5;
    s.chosen_source_url = "https://shop.example/p/" + std::to_string(i);
    s.chosen_index = 0;
  }
  return out;
}

std::string listing(size_t n) {
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i) text += ",";
    std::string id = std::to_string(i);
    // In the raw strings the backslashes reach the text as they stand, so the reader has escaped
    // quotes and an escaped newline to resolve. height_mm is a string while width_mm is a number,
    // so both forms are read.
    text += R"({"id":"c-)" + id + R"(","name":"Oak floor )" + id +
            R"(","source_url":"https://shop.example/p/)" + id +
            R"(","image_url":"https://cdn.example/i/)" + id + R"(.jpg","sku":"SKU)" + id +
            R"(","supplier":"Nordic Floors","price":1299.5,"currency":"NOK","dims":"1200 x 200 x 14 mm",)"
            R"("width_mm":1200,"height_mm":"200","depth_mm":14,"material":"oak","color":"natural",)"
            R"("description":"Brushed and oiled oak plank, \"Nature\" grade.\nThree strips.",)"
            R"("certifications":["FSC","EU Ecolabel"],"pdf_urls":["https://shop.example/d.pdf"],)"
            R"("tags":{"style":"nordic","material":"wood"},"images":["https://cdn.example/a.jpg",)"
            R"("https://cdn.example/b.jpg"],"images_found":12,"image_picked":false,"price_includes_vat":true,)"
            R"("source":"extension","created_at":"2026-03-02T10:00:00.123456+00:00","user_id":"u-1"})";
  }
  return text + "]";
}

void BM_WriteProductSummaries(benchmark::State& state) {
  // Built ahead of the loop, so only the writing is timed.
  std::vector<ProductSummary> list = summaries(10000);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = mosk::json::to_text(list);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteProductSummaries)->Unit(benchmark::kMillisecond);

void BM_ReadCloudClipListing(benchmark::State& state) {
  std::string text = listing(1000);
  for (auto _ : state) {
    // The vector dies at the end of each pass, so freeing the clips is timed along with reading
    // them.
    std::vector<CloudClip> clips = mosk::records::read_cloud_clips(text);
    benchmark::DoNotOptimize(clips.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadCloudClipListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
