// The pages and the bridge between them and the application: answers in
// both failure forms, events to every window, text intact, foreign pages
// and frames refused, links meant for outside handed to the opener,
// numbers in any locale, and the cost of a call.
#include <gdk/gdkkeysyms.h>

#include <clocale>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/launch.h"
#include "gui/gui_fixture.h"
#include "json/record.h"
#include "platform/opener.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/number_text.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;
using GuiBridge = GuiTest;

// As a page's answer reads back: members sorted by key.
Json size(int width, int height) { return json::parse(Json{{"width", width}, {"height", height}}.dump()); }

platform::WindowSpec window(std::string label) {
  platform::WindowSpec s;
  s.label = std::move(label);
  s.inner_size = {640, 480};
  return s;
}

// The addresses handed to the opener while it lives; the opener before it
// comes back however the test ends.
class OpenedAddresses {
 public:
  OpenedAddresses()
      : previous_(platform::install_url_opener([this](const std::string& address) {
          std::lock_guard lock(mutex_);
          opened_.push_back(address);
        })) {}
  ~OpenedAddresses() { platform::install_url_opener(std::move(previous_)); }
  OpenedAddresses(const OpenedAddresses&) = delete;
  OpenedAddresses& operator=(const OpenedAddresses&) = delete;
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
  platform::UrlOpener previous_;
};

// window.link(href, target): a new link at the end of the page.
constexpr const char* kAddLink =
    "window.link = (href, target) => { const a = document.createElement('a'); a.href = href;"
    " if (target) a.target = target; a.textContent = href; document.body.appendChild(a); return a; };";

guint toplevel_count() {
  GList* toplevels = gtk_window_list_toplevels();
  const guint n = g_list_length(toplevels);
  g_list_free(toplevels);
  return n;
}

TEST_F(GuiBridge, AnAnswerAndBothFailureForms) {
  open_main();
  EXPECT_EQ(invoke("main", "file_current_path"), (PageAnswer{true, nullptr}));
  EXPECT_EQ(invoke("main", "file_op"), (PageAnswer{false, "Command file_op not found"}));
  PageAnswer missing = invoke("main", "file_open", {{"path", (dir_.path() / "nowhere.mosk").string()}});
  EXPECT_FALSE(missing.ok);
  ASSERT_TRUE(missing.value.is_object()) << missing.value.dump();
  EXPECT_TRUE(missing.value.contains("tag"));
  EXPECT_TRUE(missing.value.contains("message"));
  EXPECT_EQ(invoke("main", "file_current_path", Json::array()), (PageAnswer{false, "invalid call: `args` must be a JSON object"}));

  // The shell's own commands, the window ones answered by this shell.
  EXPECT_EQ(invoke("main", "plugin:app|version"), (PageAnswer{true, "0.7.3"}));
  EXPECT_EQ(invoke("main", "plugin:window|title"), (PageAnswer{true, "Mosk"}));
  EXPECT_EQ(invoke("main", "plugin:window|inner_size"), (PageAnswer{true, size(1280, 800)}));
  EXPECT_EQ(invoke("main", "plugin:window|is_decorated"), (PageAnswer{true, false}));
  EXPECT_EQ(invoke("main", "plugin:window|set_title", {{"value", "Villa Solberg - Mosk"}}), (PageAnswer{true, nullptr}));
  EXPECT_STREQ(gtk_window_get_title(shell_->gtk_window("main")), "Villa Solberg - Mosk");
  EXPECT_FALSE(invoke("main", "plugin:window|set_size").ok);  // not granted
  EXPECT_EQ(invoke("main", "plugin:window|activity_name"),
            (PageAnswer{false, "activity_name is available only on mobile platforms"}));
}

// The window label of a call is its webview's: the fonts page reads the
// fonts window.
TEST_F(GuiBridge, TheLabelIsTheSendingWebviews) {
  open_main();
  open(window("fonts"));
  EXPECT_EQ(invoke("fonts", "plugin:window|inner_size"), (PageAnswer{true, size(640, 480)}));
  EXPECT_EQ(invoke("main", "plugin:window|inner_size"), (PageAnswer{true, size(1280, 800)}));
}

TEST_F(GuiBridge, AnEventReachesEveryWindow) {
  open_main();
  open(window("fonts"));
  const std::string listen = "window.got = []; window.__MOSK__.listen('test:ping', (e) => window.got.push(e)); return 1;";
  eval("main", listen);
  eval("fonts", listen);
  std::thread([&] { shell_->emit("test:ping", Json{{"n", 1}}); }).join();  // from a worker
  EXPECT_EQ(invoke("fonts", "plugin:event|emit", {{"event", "test:ping"}, {"payload", {{"n", 2}}}}),
            (PageAnswer{true, nullptr}));
  const Json expected = Json::array({Json{{"event", "test:ping"}, {"payload", {{"n", 1}}}},
                                     Json{{"event", "test:ping"}, {"payload", {{"n", 2}}}}});
  for (const char* label : {"main", "fonts"}) {
    ASSERT_TRUE(pump_until([&] { return eval(label, "return window.got.length;") == 2; })) << label;
    EXPECT_EQ(eval(label, "return window.got;"), expected) << label;
  }
  // An unlisten stops the handler.
  eval("main", "window.stop = window.__MOSK__.listen('test:other', () => window.got.push('other')); window.stop(); return 1;");
  shell_->emit("test:other", nullptr);
  pump_for(200ms);
  EXPECT_EQ(eval("main", "return window.got.length;"), 2);
}

TEST_F(GuiBridge, TextArrivesIntact) {
  open_main();
  const std::string text = "Blåbærsyltetøy – 日本語 – 😀 – \u2028 \"quoted\" \\ </script>";
  // Page to backend: the setting's file holds the text as sent.
  EXPECT_EQ(invoke("main", "settings_set", {{"key", "note"}, {"value", Json(text).dump()}}), (PageAnswer{true, nullptr}));
  auto stored = json::parse(read_file(config_dir_ / "settings.json").value_or("{}"));
  EXPECT_EQ(stored.value("note", ""), text);
  // Backend to page, as an answer and as an event.
  EXPECT_EQ(invoke("main", "settings_get", {{"key", "note"}}), (PageAnswer{true, Json(text).dump()}));
  eval("main", "window.texts = []; window.__MOSK__.listen('test:text', (e) => window.texts.push(e.payload)); return 1;");
  shell_->emit("test:text", text);
  ASSERT_TRUE(pump_until([&] { return eval("main", "return window.texts.length;") == 1; }));
  EXPECT_EQ(eval("main", "return window.texts[0];"), text);
}

TEST_F(GuiBridge, ForeignPagesAreRefused) {
  open_main();
  WebKitWebView* view = shell_->webview("main");
  const std::string own = webkit_web_view_get_uri(view);
  EXPECT_EQ(own, "moskapp://localhost/index.html");

  // No navigation leaves the program's pages, and no page opens a webview.
  eval("main", "window.location.href = 'https://example.invalid/'; return 1;");
  pump_for(300ms);
  EXPECT_EQ(webkit_web_view_get_uri(view), own);
  EXPECT_EQ(eval("main", "return window.open('moskapp://localhost/') === null;"), true);

  // A page from elsewhere (put there past the navigation rule, as only a
  // fault could) has the script, yet its calls are refused and no event
  // reaches it.
  const gulong policy = g_signal_handler_find(view, G_SIGNAL_MATCH_ID,
                                              g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr,
                                              nullptr, nullptr);
  ASSERT_NE(policy, 0u);
  g_signal_handler_block(view, policy);
  webkit_web_view_load_html(view, "<html><body>elsewhere</body></html>", "https://example.invalid/");
  ASSERT_TRUE(pump_until([&] {
    return std::string_view(webkit_web_view_get_uri(view)) == "https://example.invalid/" &&
           !webkit_web_view_is_loading(view);
  }));
  g_signal_handler_unblock(view, policy);
  EXPECT_EQ(invoke("main", "file_current_path"),
            (PageAnswer{false, "calls are taken only from the program's own pages"}));
  eval("main", "window.got = 0; window.__MOSK__.listen('test:ping', () => window.got++); return 1;");
  shell_->emit("test:ping", nullptr);
  pump_for(300ms);
  EXPECT_EQ(eval("main", "return window.got;"), 0);
}

// A frame in the program's own page (a sandboxed one, as untrusted text is
// shown, one of the page's own origin, and the program's page itself in a
// frame) finds the engine's message handler in its window; what it posts
// there is refused and runs nothing: the language stays unwritten and the
// deep link waiting for the page stays there. The page's own calls go on.
TEST_F(GuiBridge, WhatAFramePostsIsRefusedAndRunsNothing) {
  open_main();
  app::queue_pending_deep_link(app_->states(), "mosk://auth/callback?code=4711");
  const Json frames = eval("main", R"JS(
    // Posts the two calls as the bridge's script does, and tells the page
    // what came back.
    const probe = (name) => `
      const post = (call) => {
        try {
          return Promise.resolve(window.webkit.messageHandlers.mosk.postMessage(JSON.stringify(call)))
            .then((reply) => ({reply}), (e) => ({rejected: String(e)}));
        } catch (e) { return Promise.resolve({threw: String(e)}); }
      };
      Promise.all([post({cmd: 'set_language', args: {lang: 'xx'}}), post({cmd: 'pending_deep_links', args: {}})])
        .then((answers) => parent.postMessage({frame: '${name}', bridge: typeof window.__MOSK__, answers}, '*'));`;
    const got = {};
    const all = new Promise((resolve) => window.addEventListener('message', (e) => {
      if (!e.data || !e.data.frame) return;
      got[e.data.frame] = {bridge: e.data.bridge, answers: e.data.answers};
      if (Object.keys(got).length === 3) resolve(got);
    }));
    const frame = (attributes) => {
      const f = document.createElement('iframe');
      for (const [k, v] of Object.entries(attributes)) f.setAttribute(k, v);
      document.body.appendChild(f);
      return f;
    };
    frame({sandbox: 'allow-scripts', srcdoc: `<script>${probe('sandboxed')}<\/script>`});
    frame({srcdoc: `<script>${probe('same origin')}<\/script>`});
    const own = frame({src: '/index.html'});
    own.addEventListener('load', () => own.contentWindow.eval(probe('own page')), {once: true});
    return await all;)JS");
  ASSERT_EQ(frames.size(), 3u) << frames.dump();
  const Json refused = {{"err", "calls are taken only from the top frame of the program's own pages"}};
  for (const auto& [name, seen] : frames.items()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(seen["bridge"], "undefined");
    ASSERT_EQ(seen["answers"].size(), 2u) << seen.dump();
    for (const Json& answer : seen["answers"]) {
      ASSERT_TRUE(answer.contains("reply")) << answer.dump();
      EXPECT_EQ(json::parse(answer["reply"].get<std::string>()), refused) << answer.dump();
    }
  }
  pump_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(config_dir_ / "lang.txt"));

  EXPECT_EQ(invoke("main", "pending_deep_links"),
            (PageAnswer{true, Json::array({"mosk://auth/callback?code=4711"})}));
  EXPECT_EQ(invoke("main", "set_language", {{"lang", "nb"}}), (PageAnswer{true, nullptr}));
  EXPECT_EQ(read_file(config_dir_ / "lang.txt"), "nb");
}

TEST_F(GuiBridge, LinksToANewWindowGoToTheOpenerAndNothingElseLeaves) {
  OpenedAddresses opened;
  open_main();
  WebKitWebView* view = shell_->webview("main");
  const std::string own = webkit_web_view_get_uri(view);
  const guint windows = toplevel_count();
  eval("main", std::string(kAddLink) + "return 1;");
  // Neither a file nor another scheme's address leaves, even for a new
  // window; nor does a plain click on a link without a target. Each is
  // refused before the address for a new window below, which reaches the
  // opener behind them.
  eval("main",
       "link('file:///etc/passwd', '_blank').click(); link('ftp://example.invalid/f', '_blank').click();"
       "link('https://example.invalid/plain').click(); return 1;");
  eval("main", "link('https://example.invalid/x', '_blank').click(); return 1;");
  ASSERT_TRUE(pump_until([&] { return opened.seen().size() >= 1; }));
  eval("main", "link('mailto:someone@example.invalid', '_blank').click(); return 1;");
  ASSERT_TRUE(pump_until([&] { return opened.seen().size() >= 2; }));
  EXPECT_EQ(opened.seen(), (std::vector<std::string>{"https://example.invalid/x", "mailto:someone@example.invalid"}));
  // The webview followed none of them, and no window opened.
  EXPECT_EQ(webkit_web_view_get_uri(view), own);
  EXPECT_EQ(toplevel_count(), windows);
}

// A click with Ctrl held needs the real pointer and keyboard: WebKit takes
// no modifier keys from a click a script makes.
TEST_F(GuiBridge, ACtrlClickOnALinkGoesToTheOpenerXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has no seat to click with";
  OpenedAddresses opened;
  open_main();
  WebKitWebView* view = shell_->webview("main");
  const std::string own = webkit_web_view_get_uri(view);
  const auto metrics = shell_->window_metrics("main");
  ASSERT_TRUE(metrics && metrics->inner_position);
  const auto [left, top] = *metrics->inner_position;
  eval("main", std::string(kAddLink) +
                   "const a = link('https://example.invalid/held?q=1'); a.style.cssText = 'position: fixed; left: 0;"
                   " top: 0; width: 200px; height: 100px; display: block; z-index: 2147483647';"
                   "return 1;");
  pointer_to(left + 50, top + 50);
  key_state(GDK_KEY_Control_L, true);
  button(1, true);
  button(1, false);
  key_state(GDK_KEY_Control_L, false);
  ASSERT_TRUE(pump_until([&] { return !opened.seen().empty(); }));
  EXPECT_EQ(opened.seen(), (std::vector<std::string>{"https://example.invalid/held?q=1"}));
  EXPECT_EQ(webkit_web_view_get_uri(view), own);
}

TEST_F(GuiBridge, TheEntrySchemeServesTheAssetsAndTheAssetSchemeItsScopeOnly) {
  open_main();
  const std::string fetch =
      "const r = await fetch(url); return {status: r.status, type: r.headers.get('content-type'), "
      "text: await r.text()};";
  auto get = [&](const std::string& url) {
    return eval("main", "const url = " + Json(url).dump() + ";\n" + fetch);
  };
  Json page = get("/library");  // not in the table: the entry page
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["type"], "text/html");
  EXPECT_NE(page["text"].get<std::string>().find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(get("/assets/index.css")["type"], "text/css");

  std::filesystem::create_directories(config_dir_ / "fonts");
  std::ofstream(config_dir_ / "fonts" / "Font Ø.txt") << "in scope";
  std::ofstream(dir_.path() / "secret.txt") << "not in scope";
  auto asset = [&](const std::filesystem::path& p) {
    return eval("main", "const url = 'moskasset://localhost' + " + Json(p.string()).dump() +
                            ".split('/').map(encodeURIComponent).join('/');\n"
                            "try { const r = await fetch(url); return {status: r.status, text: await r.text()}; }"
                            " catch (e) { return {failed: String(e)}; }");
  };
  Json allowed = asset(config_dir_ / "fonts" / "Font Ø.txt");
  EXPECT_EQ(allowed["status"], 200) << allowed.dump();
  EXPECT_EQ(allowed["text"], "in scope");
  // A development checkout's fonts, wherever it lies.
  const auto checkout_fonts = dir_.path() / "work" / "mosk" / "src" / "assets" / "fonts";
  std::filesystem::create_directories(checkout_fonts);
  std::ofstream(checkout_fonts / "d.ttf") << "checkout font";
  Json checkout = asset(checkout_fonts / "d.ttf");
  EXPECT_EQ(checkout["status"], 200) << checkout.dump();
  EXPECT_EQ(checkout["text"], "checkout font");
  Json refused = asset(dir_.path() / "secret.txt");
  EXPECT_TRUE(refused.contains("failed") || refused["status"] == 403) << refused.dump();
  EXPECT_EQ(refused.value("text", ""), "");
}

// LANG=de_DE.UTF-8 writes "0,5" wherever the C library formats numbers:
// after the shell has started, numbers keep ".".
TEST_F(GuiBridge, NumbersKeepThePointInAnyLocale) {
  const char* lang = std::getenv("LANG");
  if (lang != nullptr && std::string_view(lang).starts_with("de_DE")) {
    // The German locale really is in force for what is not numbers.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
  }
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  EXPECT_EQ(format_float_display(1234.5), "1234.5");
  EXPECT_EQ(clean_float_14(0.1 + 0.2), 0.3);  // printf("%.14f") read back by strtod

  open_main();
  EXPECT_EQ(invoke("main", "settings_set", {{"key", "ratio"}, {"value", "0.5"}}), (PageAnswer{true, nullptr}));
  EXPECT_EQ(invoke("main", "settings_get", {{"key", "ratio"}}), (PageAnswer{true, "0.5"}));
  EXPECT_NE(read_file(config_dir_ / "settings.json").value_or("").find("0.5"), std::string::npos);
  eval("main", "window.n = []; window.__MOSK__.listen('test:n', (e) => window.n.push(e.payload)); return 1;");
  shell_->emit("test:n", Json{{"x", 0.25}, {"y", 1e-7}});
  ASSERT_TRUE(pump_until([&] { return eval("main", "return window.n.length;") == 1; }));
  EXPECT_EQ(eval("main", "return window.n[0];"), (Json{{"x", 0.25}, {"y", 1e-7}}));
  // Nothing set the user's number format back while the page ran.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// Not a timing test: the figures are printed for the record, the best of
// three rounds each (the machine may be busy with other work).
TEST_F(GuiBridge, AThousandCallsThroughTheBridgeBesideTheDispatcher) {
  open_main();
  double bridge_ms = 1e300, direct_ms = 1e300;
  for (int round = 0; round < 3; ++round) {
    Json page_ms = eval("main",
                        "const t0 = performance.now();"
                        "for (let i = 0; i < 1000; i++) await window.__MOSK__.invoke('file_current_path');"
                        "return performance.now() - t0;");
    bridge_ms = std::min(bridge_ms, page_ms.get<double>());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
      std::promise<bool> answered;
      app_->invoke({"file_current_path", Json::object(), "main"}, [&](bool ok, Json) { answered.set_value(ok); });
      ASSERT_TRUE(answered.get_future().get());
    }
    direct_ms =
        std::min(direct_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  RecordProperty("bridge_ms_per_call", std::to_string(bridge_ms / 1000));
  RecordProperty("dispatcher_ms_per_call", std::to_string(direct_ms / 1000));
  std::cout << "[figure] " << (wayland() ? "weston" : "Xvfb") << ": 1000 file_current_path through the bridge "
            << bridge_ms << " ms (" << bridge_ms / 1000 << " ms each), through the dispatcher " << direct_ms
            << " ms (" << direct_ms / 1000 << " ms each), ratio " << bridge_ms / direct_ms << "\n";
}

// A file of over a megabyte the page sends as a data URL is stored byte for
// byte at each padding; a payload that is no strict base64 is refused in
// the words it always was, and nothing of it is stored.
TEST_F(GuiBridge, AFileSentFromThePageIsStoredByteForByte) {
  open_main();
  ASSERT_EQ(invoke("main", "file_new", {{"path", (dir_.path() / "plan.mosk").string()}, {"name", "Plan"}}).ok, true);
  std::string file(1'200'003, '\0');
  uint64_t seed = 7;
  for (char& c : file) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(seed >> 56);
  }
  auto store = [&](const std::string& payload) {
    return invoke("main", "plans_asset_store",
                  {{"dataUrl", "data:application/pdf;base64," + payload}, {"width", 0}, {"height", 0}});
  };
  for (size_t cut : {0, 1, 2}) {
    const std::string bytes = file.substr(0, file.size() - cut);
    EXPECT_EQ(store(base64_encode(bytes)), (PageAnswer{true, sha256_hex(bytes)})) << cut;
  }
  std::string bad = base64_encode(file.substr(0, 1'200'000));
  bad[bad.size() / 2] = '*';
  // The page's object keeps the members in its own order.
  auto refusal = [](const PageAnswer& a) {
    return a.ok ? std::string("stored") : a.value.value("tag", "") + ": " + a.value.value("message", "");
  };
  EXPECT_EQ(refusal(store(bad)),
            "Invalid: invalid input: invalid base64: invalid byte 0x2a at offset " + std::to_string(bad.size() / 2));
  std::string spare_bits = base64_encode(file.substr(0, 1'200'001));
  spare_bits[spare_bits.size() - 3] = 'R';
  EXPECT_EQ(refusal(store(spare_bits)), "Invalid: invalid input: invalid base64: invalid last symbol: unused bits are not zero");
  EXPECT_EQ(invoke("main", "file_close").ok, true);
}

}  // namespace
}  // namespace mosk::testing
