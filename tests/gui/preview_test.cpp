// The print preview window printed to PDF bytes: the bytes reach the
// preview's page as an ArrayBuffer exactly as the command answered them, and
// the printed PDF takes two document-information updates that the PDF
// checker finds nothing wrong with.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "gui/gui_fixture.h"
#include "platform/reply.h"
#include "print_preview/pdf_info.h"
#include "util/base64.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// The web processes this process started, by id.
std::set<pid_t> web_processes() {
  std::set<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, command;
    pid_t parent = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) command = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) parent = std::stoi(line.substr(5));
    }
    if (parent == ::getpid() && command == "WebKitWebProces") out.insert(std::stoi(name));
  }
  return out;
}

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

// The preview window stays open after its page's process ends; the main
// window may still ask it for a PDF, which then fails instead of printing a
// view that has nothing behind it.
TEST_F(GuiPreview, APageWhoseWebProcessEndedAnswersAPrintFailure) {
  open_main();
  const auto before = web_processes();
  ASSERT_EQ(invoke("main", "print_preview_open", {{"snapshot", "{}"}}), (PageAnswer{true, "print-preview"}));
  wait_painted("print-preview");
  std::vector<pid_t> started;
  for (pid_t pid : web_processes())
    if (!before.contains(pid)) started.push_back(pid);
  ASSERT_EQ(started.size(), 1u) << "the preview's web process is not told apart";

  std::optional<std::string> ended;
  shell_->set_window_event_listener([&](std::string_view window, const platform::WindowEvent& e) {
    if (auto* t = std::get_if<platform::WebProcessTerminated>(&e); t != nullptr && window == "print-preview")
      ended = t->reason;
  });
  ASSERT_EQ(::kill(started[0], SIGKILL), 0);
  ASSERT_TRUE(pump_until([&] { return ended.has_value(); }));
  EXPECT_EQ(*ended, "crashed");

  const PageAnswer printed = invoke("main", "print_preview_render_pdf_bytes");
  EXPECT_EQ(printed, (PageAnswer{false, "cannot print window print-preview: its web process ended (crashed)"}));
  EXPECT_TRUE(shell_->has_window("print-preview"));
  // The main window's own page prints as before.
  const fs::path board = dir_.path() / "board.pdf";
  EXPECT_EQ(invoke("main", "board_export_pdf", {{"path", board.string()}, {"pageWidthPx", 800}, {"pageHeightPx", 600}}),
            (PageAnswer{true, nullptr}));
  EXPECT_TRUE(read_file(board).value_or("").starts_with("%PDF-"));
}

}  // namespace
}  // namespace mosk::testing
