// The print preview window printed to PDF bytes: the bytes reach the
// preview's page as an ArrayBuffer exactly as the command answered them, and
// the printed PDF takes two document-information updates that the PDF
// checker finds nothing wrong with.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "gui/gui_fixture.h"
#include "platform/reply.h"
#include "print_preview/pdf_info.h"
#include "util/base64.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

class GuiPreview : public GuiTest {
 protected:
  // Calls go through the application as usual; a bytes answer is kept on its
  // way to the page.
  void keep_bytes() {
    shell_->set_invoke([this](platform::BridgeCall call, platform::BridgeAnswer answer) {
      app_->invoke(std::move(call), [this, answer](bool ok, Json value) {
        if (platform::reply::is_bytes(value)) {
          std::lock_guard lock(mutex_);
          sent_ = std::string(platform::reply::byte_view(value));
        }
        answer(ok, std::move(value));
      });
    });
  }
  std::optional<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::mutex mutex_;
  std::optional<std::string> sent_;
};

TEST_F(GuiPreview, PrintedBytesArriveAsAnArrayBufferAndTakeTwoInformationUpdates) {
  keep_bytes();
  open_main();
  ASSERT_EQ(invoke("main", "print_preview_open", {{"snapshot", "{\"mode\":\"test\"}"}}),
            (PageAnswer{true, "print-preview"}));
  wait_painted("print-preview");
  eval("print-preview", R"JS(
    document.body.innerHTML = '<h1 style="color:#c03020">Kitchen</h1><p>Oak worktop, 3 m</p>';
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return 1;)JS");

  const Json got = eval("print-preview", R"JS(
    const bytes = await window.__MOSK__.invoke('print_preview_render_pdf_bytes', {});
    if (!(bytes instanceof ArrayBuffer)) return {kind: Object.prototype.toString.call(bytes)};
    const u = new Uint8Array(bytes);
    let s = '';
    for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));
    return {kind: 'ArrayBuffer', base64: btoa(s)};)JS");
  ASSERT_EQ(got.value("kind", ""), "ArrayBuffer") << got.dump();
  const auto arrived = base64_decode(got["base64"].get<std::string>());
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(sent());
  EXPECT_EQ(*arrived, *sent());
  EXPECT_TRUE(arrived->starts_with("%PDF-"));

  const auto once = pdf_info::append_info_update(*arrived, {"Kitchen", "Mosk", "File ID 1; Schema v3"});
  ASSERT_TRUE(once);
  const auto twice = pdf_info::append_info_update(*once, {"Kitchen \xC3\xA6", "", ""});
  ASSERT_TRUE(twice);
  const fs::path file = dir_.path() / "twice.pdf";
  write_file_bytes(file, *twice);
  int status = -1;
  const std::string report = run_program({"qpdf", "--check", file.string()}, &status);
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
}  // namespace mosk::testing
