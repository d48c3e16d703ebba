// The page's side of the bridge. One script, injected into every page before
// its own scripts run, gives the page
//   window.__MOSK__.invoke(cmd, args)   -> a promise of the reply (an
//                                          ArrayBuffer for a command that
//                                          answers bytes); rejected with the
//                                          rejection as sent
//   window.__MOSK__.listen(event, fn)   -> a function that stops listening;
//                                          fn gets {event, payload}
//   window.__MOSK__.postMessage(value)  a message for the shell itself (the
//                                       drop-open message of the main window)
// and tells the shell when the page has first painted. Every message goes
// through the webview's one script-message handler, "mosk", which answers
// with the JSON text {"ok": reply} or {"err": rejection}, or {"bytes":
// Base64} for a command that answers bytes, which the page's side turns into
// an ArrayBuffer (a reply value is handed to the page as JSON-like data, in
// which an ArrayBuffer would arrive empty). The window label of
// a call is the label of the webview it came from.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "gui/shell_impl.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/reply.h"
#include "util/base64.h"
#include "util/log.h"

namespace mosk::gui {

namespace {

constexpr const char* kHandler = "mosk";

constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__MOSK__) return;
  const handler = window.webkit.messageHandlers.mosk;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const listeners = new Map();
  let nextId = 1;
  const api = {
    invoke(cmd, args) {
      return post({ cmd, args: args === undefined ? {} : args }).then((text) => {
        const answer = JSON.parse(text);
        if ("bytes" in answer) {
          const chars = atob(answer.bytes);
          const bytes = new Uint8Array(chars.length);
          for (let i = 0; i < chars.length; ++i) bytes[i] = chars.charCodeAt(i);
          return bytes.buffer;
        }
        if ("ok" in answer) return answer.ok;
        throw answer.err;
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Map()));
      const id = nextId++;
      set.set(id, handler);
      return () => { set.delete(id); };
    },
    postMessage(message) {
      return post({ message }).then(() => undefined);
    },
    _event(event, payloadText) {
      const set = listeners.get(event);
      if (!set) return;
      const payload = JSON.parse(payloadText);
      for (const handler of [...set.values()]) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__MOSK__", { value: Object.freeze(api) });
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => post({ painted: true })));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", painted, { once: true });
  else painted();
})();)JS";

constexpr const char* kEventBody = "const m = window.__MOSK__; if (m) m._event(event, payload);";

// One reply of the page's handler, answered once from any thread; the
// answer goes out on the main thread.
class PageReply {
 public:
  PageReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* js)
      : main_(main), reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~PageReply() {
    // The last reference may go on a worker; GLib objects of the webview go
    // on the main thread.
    auto* reply = reply_;
    auto* js = js_;
    auto release = [reply, js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (main_.on_main()) release();
    else main_.post(release);
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  static void send(const std::shared_ptr<PageReply>& self, bool ok, Json value) {
    if (self->answered_.exchange(true)) return;
    std::string text;
    if (platform::reply::is_bytes(value)) {
      const std::string_view bytes = platform::reply::byte_view(value);
      text.reserve((bytes.size() + 2) / 3 * 4 + 16);
      text = "{\"bytes\":\"";
      base64_append(text, bytes);
      text += "\"}";
    } else {
      text = ok ? "{\"ok\":" : "{\"err\":";
      platform::reply::append_json(text, value);
      text += '}';
      text = valid_utf8(text);
    }
    self->on_main([self, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(self->js_, text.c_str());
      webkit_script_message_reply_return_value(self->reply_, v);
      g_object_unref(v);
    });
  }

 private:
  MainThread& main_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  void on_main(std::function<void()> deliver) {
    if (main_.on_main()) deliver();
    else main_.post(std::move(deliver));
  }

  std::atomic<bool> answered_{false};
};

void handle_call(GtkShell::Impl& impl, Window& w, Json message, std::vector<json::KeyPath> repeats,
                 const std::shared_ptr<PageReply>& reply) {
  auto refuse = [&](const std::string& why) { PageReply::send(reply, false, "invalid call: " + why); };
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return refuse("`cmd` must be a string");
  Json args = Json::object();
  if (auto a = message.find("args"); a != message.end()) {
    if (!a->is_object()) return refuse("`args` must be a JSON object");
    args = std::move(*a);
  }
  if (!impl.invoke) return refuse("the application is not ready");
  platform::BridgeCall call{cmd->get<std::string>(), std::move(args), w.label,
                           platform::repeated_keys_in(std::move(repeats), "args")};
  try {
    impl.invoke(std::move(call), [reply](bool ok, Json value) { PageReply::send(reply, ok, std::move(value)); });
  } catch (const std::exception& e) {
    PageReply::send(reply, false, std::string(e.what()));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkShell::Impl& impl = *w->shell;
  auto reply = std::make_shared<PageReply>(impl.main, raw, jsc_value_get_context(value));
  if (!shows_own_page(w->view)) {
    PageReply::send(reply, false, "calls are taken only from the program's own pages");
    return TRUE;
  }
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  Json message;
  std::vector<json::KeyPath> repeats;
  try {
    message = json::parse_noting_repeats(text, repeats);
  } catch (const json::ReadError& e) {
    PageReply::send(reply, false, std::string("invalid call: not JSON: ") + e.what());
    return TRUE;
  }
  if (!message.is_object()) {
    PageReply::send(reply, false, "invalid call: a call must be a JSON object");
    return TRUE;
  }
  if (message.contains("cmd")) {
    handle_call(impl, *w, std::move(message), std::move(repeats), reply);
  } else if (message.contains("painted")) {
    auto after = std::chrono::steady_clock::now() - impl.started;
    bool first = false;
    {
      std::lock_guard lock(impl.mutex);
      first = impl.painted.emplace(w->label, after).second;
    }
    if (first)
      log_line("gui", "window " + w->label + " painted first " +
                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(after).count()) +
                          " ms after start");
    PageReply::send(reply, true, nullptr);
  } else if (auto m = message.find("message"); m != message.end()) {
    // The files the page was given by the last drop go with its message.
    std::vector<std::string> paths = std::move(w->dropped);
    w->dropped.clear();
    if (impl.drop_open) impl.drop_open(json::write_json(*m), paths);
    PageReply::send(reply, true, nullptr);
  } else {
    PageReply::send(reply, false, "invalid call: `cmd` must be a string");
  }
  return TRUE;
}

}  // namespace

void GtkShell::Impl::attach_bridge(Window& w) {
  g_signal_connect(w.content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kHandler, nullptr);
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, script);
  webkit_user_script_unref(script);
}

void GtkShell::Impl::deliver_event(const std::string& event, const std::string& payload_json) {
  const std::string name = valid_utf8(event), payload = valid_utf8(payload_json);
  for (const auto& [label, w] : windows) {
    if (!shows_own_page(w->view)) continue;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "event", g_variant_new_string(name.c_str()));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, kEventBody, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace mosk::gui
