// The printed preview as a bytes answer through the real dispatcher and both
// bridges of the headless shell: Base64 in the JSON-lines "bytes" member, the
// body of an application/octet-stream response over HTTP. A failure keeps
// its usual form on both. (The page's ArrayBuffer: tests/gui/print_test.cpp.)
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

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
      write_file_bytes(job.path, pdf_);
      job.sender.finished(std::nullopt);
    });
  }
  void TearDown() override {
    if (!http_) return;
    http_->stop();
    http_thread_.join();
  }
  httplib::Result post(const std::string& command) {
    if (!http_) {
      http_ = std::make_unique<platform::HttpBridge>(assets_, dispatcher().bridge_invoke(), "token");
      port_ = http_->bind(0);
      http_thread_ = std::thread([this] { http_->serve(); });
    }
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c.Post("/invoke/" + command, {{"Authorization", "Bearer token"}}, "{}", "application/json");
  }

  const std::string pdf_ = pdf_with_every_byte();
  assets::AssetProvider assets_ = assets::AssetProvider::embedded();
  std::unique_ptr<platform::HttpBridge> http_;
  std::thread http_thread_;
  int port_ = 0;
};

TEST_F(BytesAnswerTest, ThePdfArrivesByteForByteOverBothBridges) {
  shell().open_window("print-preview");
  auto lines = bridge({R"({"id":7,"cmd":"print_preview_render_pdf_bytes","args":{"pageWidthIn":null}})"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":7,"bytes":")" + base64_encode(pdf_) + R"("})");

  auto res = post("print_preview_render_pdf_bytes");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(res->body, pdf_);
}

TEST_F(BytesAnswerTest, AFailureIsTheUsualBareText) {
  auto lines = bridge({R"({"id":"a","cmd":"print_preview_render_pdf_bytes"})"});
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"id":"a","err":"print-preview window is not open"})"}));

  auto res = post("print_preview_render_pdf_bytes");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, R"({"err":"print-preview window is not open"})");
}

}  // namespace
}  // namespace mosk::print_preview
