// The document-information update appended to a PDF of about 50 MB, beside
// a plain copy of the same bytes: the update reads only the tail and copies
// the input once, so it should cost little more than the copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "print_preview/pdf_info.h"
#include "support/classic_pdf.h"

namespace {

namespace bench = mosk::bench;
using mosk::pdf_info::append_info_update;

// A classic PDF of `pages` pages, each with a content stream of about 50 KB,
// with an information dictionary and an /ID as a print engine writes them.
std::string big_pdf(size_t pages) {
  std::string kids;
  for (size_t p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>",
      "<< /Producer (cairo 1.16.0 (https://cairographics.org)) /CreationDate (D:20250101000000Z) >>",
  };
  std::string content;
  const std::string drawing = "0.2 0.4 0.8 rg 10 10 200 200 re f BT /F1 12 Tf 72 712 Td (Kitchen) Tj ET\n";
  while (content.size() < 50'000) content += drawing;
  for (size_t p = 0; p < pages; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 864 576] /Contents " + std::to_string(5 + 2 * p) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  return mosk::testing::classic_pdf(objects, "/Info 3 0 R /ID [<0123456789abcdef> <0123456789abcdef>]");
}

const std::string& pdf() {
  static const std::string built = big_pdf(1000);  // about 50 MB
  return built;
}

void BM_AppendInfoUpdate(benchmark::State& state) {
  const mosk::pdf_info::PdfInfoFields fields{"Kitchen", "Mosk", "File ID 1; Schema v3"};
  for (auto _ : state) {
    auto out = append_info_update(pdf(), fields);
    if (!out) state.SkipWithError("the update gave nothing");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf().size()));
}
BENCHMARK(BM_AppendInfoUpdate)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied into a new string, as the update must.
void BM_FloorCopy(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy(pdf());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf().size()));
}
BENCHMARK(BM_FloorCopy)->Unit(benchmark::kMillisecond);

void summary(const bench::RatioReporter::Times& times) {
  const auto ours = times.find("BM_AppendInfoUpdate");
  const auto floor = times.find("BM_FloorCopy");
  if (ours != times.end() && floor != times.end() && floor->second > 0)
    std::printf("append_info_update on %.1f MB / plain copy = %.2f\n", double(pdf().size()) / 1e6,
                ours->second / floor->second);
}

}  // namespace

int main(int argc, char** argv) {
  pdf();  // made before any timing
  bench::RatioReporter reporter(summary);
  return bench::run_all(argc, argv, reporter);
}
