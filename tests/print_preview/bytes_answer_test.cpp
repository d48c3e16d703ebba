// The printed preview as a bytes answer through the real dispatcher and both
// bridges of the headless shell: Base64 in the JSON-lines "bytes" member, the
// body of an application/octet-stream response over HTTP. A failure keeps
// its usual form on both. (The page's ArrayBuffer: tests/gui/print_test.cpp.)
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/table.h"
#include "platform/http_bridge.h"
#include "support/harness.h"
#include "util/base64.h"
#include "util/files.h"

namespace mosk::print_preview {
namespace {

using platform::PdfPrintJob;

// A small PDF with every byte value in a stream: what a text channel would
// garble (NUL, line ends, bytes that are no UTF-8) must arrive as it left.
std::string pdf_with_every_byte() {
  std::string stream;
  for (int i = 0; i < 256; ++i) stream += static_cast<char>(i);
  return "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length 256 >>\nstream\n" + stream +
         "\nendstream\nendobj\ntrailer\n<< /Size 2 >>\nstartxref\n15\n%%EOF\n";
}

class BytesAnswerTest : public testing::HarnessTest {
 protected:
  void SetUp() override {
    shell().set_pdf_printer([this](std::string_view, PdfPrintJob job) {
      pages_.emplace_back(job.page_width_in, job.page_height_in);
      write_file_bytes(job.path, pdf_);
      job.sender.finished(std::nullopt);
    });
  }
  void TearDown() override {
    if (!http_) return;
    http_->stop();
    http_thread_.join();
  }
  httplib::Result post(const std::string& command, const std::string& args = "{}") {
    if (!http_) {
      http_ = std::make_unique<platform::HttpBridge>(assets_, dispatcher().bridge_invoke(), "token");
      port_ = http_->bind(0);
      http_thread_ = std::thread([this] { http_->serve(); });
    }
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c.Post("/invoke/" + command, {{"Authorization", "Bearer token"}}, args, "application/json");
  }

  const std::string pdf_ = pdf_with_every_byte();
  assets::AssetProvider assets_ = assets::AssetProvider::embedded();
  std::unique_ptr<platform::HttpBridge> http_;
  std::thread http_thread_;
  int port_ = 0;
  std::vector<std::pair<double, double>> pages_;  // each print's page, in inches
};

TEST_F(BytesAnswerTest, ThePdfArrivesByteForByteOverBothBridges) {
  shell().open_window("print-preview");
  auto lines = bridge({R"({"id":7,"cmd":"print_preview_render_pdf_bytes","args":{"pageWidthIn":null}})"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":7,"bytes":")" + base64_encode(pdf_) + R"("})");

  auto res = post("print_preview_render_pdf_bytes", R"({"pageWidthIn":11.5})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(res->body, pdf_);
  // A4 portrait for each side left out.
  EXPECT_EQ(pages_, (std::vector<std::pair<double, double>>{{8.2677, 11.6929}, {11.5, 11.6929}}));
}

TEST_F(BytesAnswerTest, AFailureIsTheUsualBareText) {
  auto lines = bridge({R"({"id":"a","cmd":"print_preview_render_pdf_bytes"})"});
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"id":"a","err":"print-preview window is not open"})"}));

  auto res = post("print_preview_render_pdf_bytes");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, R"({"err":"print-preview window is not open"})");
}

// The other two commands of the preview answer through the same path.
TEST_F(BytesAnswerTest, OpenAndSaveAnswerThroughTheBridge) {
  shell().open_window("print-preview");
  const auto target = root() / "Kitchen.pdf";
  shell().set_save_picker([&](const platform::SaveDialog&) { return platform::DialogPick{target}; });
  auto lines = bridge({R"({"id":1,"cmd":"print_preview_save_pdf","args":{"suggestedName":"Kitchen","pageCount":2}})"});
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"id":1,"ok":{"canceled":false,"path":)" +
                                             Json(target.string()).dump() + R"(,"pageCount":2,"fileSize":)" +
                                             std::to_string(pdf_.size()) + "}}"}));
  EXPECT_EQ(read_file(target), pdf_);

  lines = bridge({R"({"id":2,"cmd":"print_preview_open","args":{"snapshot":"s"}})"});
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"event":"print-preview:snapshot-refresh","payload":null})",
                                             R"({"id":2,"ok":"print-preview"})"}));
}

}  // namespace
}  // namespace mosk::print_preview
