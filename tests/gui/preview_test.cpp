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

// Saves of the preview through its page, each answered in the real save
// dialog as a user answers it; the answers of the save calls are kept as
// they leave, also those whose page has gone by then.
class GuiPreviewSave : public GuiPreview {
 protected:
  GuiPreviewSave() {
    shell_->set_invoke([this](platform::BridgeCall call, platform::BridgeAnswer answer) {
      const bool save = call.command == "print_preview_save_pdf";
      app_->invoke(std::move(call), [this, save, answer](bool ok, Json value) {
        if (save) {
          std::lock_guard lock(mutex_);
          answers_.push_back({ok, value});
        }
        answer(ok, std::move(value));
      });
    });
    fs::create_directories(saves_);
  }

  void open_preview() {
    ASSERT_EQ(invoke("main", "print_preview_open", {{"snapshot", "{\"mode\":\"test\"}"}}),
              (PageAnswer{true, "print-preview"}));
    // A preview opened again loads its page anew.
    ASSERT_TRUE(pump_until([&] {
      WebKitWebView* view = shell_->webview("print-preview");
      if (view == nullptr || webkit_web_view_is_loading(view)) return false;
      return eval("print-preview", "return document.readyState === 'complete' && !!window.__MOSK__;") == true;
    }));
  }
  // Asks the preview's page to save; the answer comes into window.__saved.
  void start_save(const std::string& suggested_name = "Sheets") {
    eval("print-preview", R"JS(
      window.__saved = null;
      window.__MOSK__.invoke('print_preview_save_pdf', {suggestedName: )JS" + Json(suggested_name).dump() +
                              R"JS(, pageCount: 2})
        .then((ok) => { window.__saved = {ok}; }, (err) => { window.__saved = {err}; });
      return 1;)JS");
  }
  // The save dialog, once it shows.
  GtkWidget* dialog() {
    GtkWidget* found = file_dialog();
    EXPECT_NE(found, nullptr) << "no save dialog";
    return found;
  }
  // Types the whole path of `file` over the proposed name and accepts it, as
  // a user does; the dialog goes.
  void accept(GtkWidget* dialog, const fs::path& file) {
    ASSERT_NE(dialog, nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), file.c_str());
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const bool taken =
        pump_until([&] { return dialog == nullptr || !gtk_widget_get_visible(dialog); }, std::chrono::seconds(10));
    if (dialog != nullptr) g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    ASSERT_TRUE(taken) << "the dialog did not take " << file;
  }
  // Presses the dialog's Save as a user does, with whatever name it shows:
  // the dialog's own checks of the name run. Fails with the text of the
  // message GTK shows instead of taking the name (in a loop of its own,
  // so it is looked for, and closed, from a timer).
  void press_save(GtkWidget* dialog) {
    ASSERT_NE(dialog, nullptr);
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    std::string complaint;
    const guint watch = g_timeout_add(50, [](gpointer seen) -> gboolean {
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l != nullptr; l = l->next) {
        if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
        gchar* text = nullptr;
        gchar* more = nullptr;
        g_object_get(l->data, "text", &text, "secondary-text", &more, nullptr);
        *static_cast<std::string*>(seen) = std::string(text != nullptr ? text : "") + " " + (more != nullptr ? more : "");
        g_free(text);
        g_free(more);
        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
      }
      g_list_free(all);
      return G_SOURCE_CONTINUE;
    }, &complaint);
    gtk_window_activate_default(GTK_WINDOW(dialog));
    pump_until([&] { return dialog == nullptr || !gtk_widget_get_visible(dialog) || !complaint.empty(); },
               std::chrono::seconds(10));
    g_source_remove(watch);
    const bool taken = dialog == nullptr || !gtk_widget_get_visible(dialog);
    if (dialog != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
      if (!taken) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    ASSERT_TRUE(taken && complaint.empty()) << "the dialog did not take its name: " << complaint;
  }
  // What the preview's page got for its save.
  Json saved() {
    Json got;
    EXPECT_TRUE(pump_until([&] {
      got = eval("print-preview", "return window.__saved;");
      return !got.is_null();
    }));
    return got;
  }
  // One whole save into `file`: the page's answer.
  Json save(const fs::path& file) {
    start_save();
    accept(dialog(), file);
    return saved();
  }
  // The answer of a save into `file` as the page gets it, and the file.
  void expect_saved(const Json& got, const fs::path& file) {
    ASSERT_TRUE(got.contains("ok")) << got.dump();
    const auto bytes = read_file(file);
    ASSERT_TRUE(bytes) << file;
    EXPECT_TRUE(bytes->starts_with("%PDF-"));
    const Json& ok = got["ok"];
    EXPECT_EQ(ok.size(), 4u) << ok.dump();
    EXPECT_EQ(ok.value("canceled", true), false);
    EXPECT_EQ(ok.value("path", ""), file.string());
    EXPECT_EQ(ok.value("pageCount", 0), 2);
    EXPECT_EQ(ok.value("fileSize", std::size_t{0}), bytes->size());
  }
  std::vector<PageAnswer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  const fs::path saves_ = dir_.path() / "saves";
  std::vector<PageAnswer> answers_;  // REQUIRES: mutex_
};

TEST_F(GuiPreviewSave, ThirtyAcceptedSavesInARowAllAnswer) {
  open_main();
  open_preview();
  for (int i = 1; i <= 30; ++i) {
    SCOPED_TRACE("save " + std::to_string(i));
    // A file of its own each time: the dialog would ask before replacing one.
    const fs::path file = saves_ / ("sheets-" + std::to_string(i) + ".pdf");
    expect_saved(save(file), file);
  }
  EXPECT_EQ(answers().size(), 30u);
}

// The script objects of a call's message (its value, and the engine's
// context that value lives in) are the engine's for the time of the message
// only: a save waiting in its dialog holds none of them, so none of them goes
// when its answer has gone.
TEST_F(GuiPreviewSave, ASaveWaitingInItsDialogHoldsNoneOfThePagesScriptObjects) {
  open_main();
  open_preview();
  // The contexts of the preview's messages, while they live.
  struct Seen {
    WebKitUserContentManager* content;
    std::set<GObject*> alive;
    static void gone(gpointer seen, GObject* context) { static_cast<Seen*>(seen)->alive.erase(context); }
  } seen{webkit_web_view_get_user_content_manager(shell_->webview("print-preview")), {}};
  const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        if (g_value_get_object(&params[0]) != G_OBJECT(seen->content)) return TRUE;
        auto* context = G_OBJECT(jsc_value_get_context(JSC_VALUE(g_value_get_object(&params[1]))));
        if (seen->alive.insert(context).second) g_object_weak_ref(context, &Seen::gone, seen);
        return TRUE;
      },
      &seen, nullptr);

  start_save();
  GtkWidget* open_dialog = dialog();
  pump_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(seen.alive.empty()) << seen.alive.size() << " script context(s) of the page still held";
  const fs::path file = saves_ / "Sheets.pdf";
  accept(open_dialog, file);
  expect_saved(saved(), file);

  g_signal_remove_emission_hook(signal, hook);
  for (GObject* context : seen.alive) g_object_weak_unref(context, &Seen::gone, &seen);
}

// A user who takes a while to pick the file: long enough that the engine has
// dropped its own script machine of the page's message (it does after ten
// seconds without a message or a script's result), and made another for a
// script of the main window, before the answer goes. The preview still saves
// afterwards.
TEST_F(GuiPreviewSave, ASaveWhoseDialogStaysOpenAWhileAnswers) {
  open_main();
  open_preview();
  start_save();
  GtkWidget* open_dialog = dialog();
  pump_for(std::chrono::seconds(12));
  EXPECT_EQ(eval("main", "return 1;"), 1);
  fs::path file = saves_ / "slow.pdf";
  accept(open_dialog, file);
  expect_saved(saved(), file);

  file = saves_ / "after.pdf";
  expect_saved(save(file), file);
}

// Saves between prints to bytes, with the preview closed and opened again,
// once while its save dialog is open: that save's answer finds no page, and
// the next preview saves as the first did.
TEST_F(GuiPreviewSave, SavesBetweenRendersClosesAndReopensAllAnswer) {
  open_main();
  open_preview();
  int n = 0;
  auto next_file = [&] { return saves_ / ("sheets-" + std::to_string(++n) + ".pdf"); };
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::path file = next_file();
    expect_saved(save(file), file);
    const Json rendered = eval("print-preview", R"JS(
      const bytes = await window.__MOSK__.invoke('print_preview_render_pdf_bytes', {});
      return new TextDecoder().decode(new Uint8Array(bytes).subarray(0, 5));)JS");
    EXPECT_EQ(rendered, "%PDF-");
    file = next_file();
    expect_saved(save(file), file);

    shell_->request_close("print-preview");
    ASSERT_FALSE(shell_->has_window("print-preview"));
    open_preview();
    file = next_file();
    expect_saved(save(file), file);

    // Closed while its dialog is open: the save then fails, and nothing is
    // written.
    const std::size_t before = answers().size();
    start_save();
    GtkWidget* open_dialog = dialog();
    shell_->request_close("print-preview");
    file = next_file();
    accept(open_dialog, file);
    ASSERT_TRUE(pump_until([&] { return answers().size() > before; }));
    EXPECT_EQ(answers().back(), (PageAnswer{false, "print-preview window is not open"}));
    EXPECT_FALSE(fs::exists(file));
    open_preview();
  }
  EXPECT_EQ(answers().size(), 16u);
  for (const PageAnswer& a : answers()) EXPECT_TRUE(a.ok || a.value == "print-preview window is not open") << a.value;
}

// A permit case's name such as "Gnr 12/345" is proposed as a name that can
// be saved as it stands, its "/" shown as the look-alike U+2215 "∕":
// the user picks a folder, keeps the name and presses Save, and the file
// is written in that folder under that name.
TEST_F(GuiPreviewSave, ANameWithASlashIsSavedAsProposed) {
  open_main();
  open_preview();
  start_save("Gnr 12/345");
  GtkWidget* open_dialog = dialog();
  ASSERT_NE(open_dialog, nullptr);
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(open_dialog));
  EXPECT_STREQ(name, "Gnr 12\u2215345.pdf");
  g_free(name);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(open_dialog), saves_.c_str());
  pump_for(std::chrono::milliseconds(200));
  press_save(open_dialog);
  expect_saved(saved(), saves_ / "Gnr 12\u2215345.pdf");
  EXPECT_EQ(std::distance(fs::directory_iterator(saves_), fs::directory_iterator()), 1);
}

// The save dialog is the preview's own: in front of it and holding it until
// answered; it has no title and no starting folder of ours, only the
// proposed name.
TEST_F(GuiPreviewSave, TheSaveDialogIsTransientForAndModalToTheWindowThatAsked) {
  open_main();
  open_preview();
  start_save();
  GtkWidget* open_dialog = dialog();
  ASSERT_NE(open_dialog, nullptr);
  GtkWindow* preview = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(shell_->webview("print-preview"))));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(open_dialog)), preview);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(open_dialog)));
  const char* title = gtk_window_get_title(GTK_WINDOW(open_dialog));
  EXPECT_TRUE(title == nullptr || *title == '\0') << title;
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(open_dialog));
  EXPECT_STREQ(name, "Sheets.pdf");
  g_free(name);
  const fs::path file = saves_ / "Sheets.pdf";
  accept(open_dialog, file);
  expect_saved(saved(), file);
}

}  // namespace
}  // namespace mosk::testing
