// The real program printing its preview several times at once, as a double
// click or the permit export collecting PDF bytes while the preview renders
// makes it: every print answers with a PDF and the preview's page lives on.
#include "gui/program_fixture.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;

// `n` renders started at once from a page: what each answered, the first
// bytes of a PDF or the failure.
std::string renders_at_once(int n) {
  return "Promise.all(Array.from({length: " + std::to_string(n) + R"JS(}, () =>
    window.__MOSK__.invoke('print_preview_render_pdf_bytes', {}).then(
      (bytes) => new TextDecoder().decode(new Uint8Array(bytes).subarray(0, 5)),
      (err) => 'failed: ' + String(err)))))JS";
}

TEST_F(GuiProgram, OverlappingPrintsOfThePreviewEachAnswerWithAPdf) {
  start_program();
  InspectedPage main = inspect(), preview = inspect();
  ASSERT_TRUE(open_preview_pages(main, preview));
  ASSERT_EQ(preview.evaluate("document.body.innerHTML = '<h1>Kitchen</h1>' + '<p>Oak worktop</p>'.repeat(80); 1"),
            Json(1));

  EXPECT_EQ(main.settled(renders_at_once(4), 60s), Json(std::vector<std::string>(4, "%PDF-")));
  EXPECT_EQ(preview.settled(renders_at_once(2), 60s), Json(std::vector<std::string>(2, "%PDF-")));
  // The preview's page still answers, and prints again.
  EXPECT_EQ(preview.evaluate("document.querySelector('h1').textContent"), Json("Kitchen"));
  EXPECT_EQ(main.settled(renders_at_once(1), 60s), Json::array({"%PDF-"}));
  EXPECT_TRUE(running());
}

}  // namespace
}  // namespace mosk::testing
