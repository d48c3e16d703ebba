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
// through the webview's one script-message handler, "mosk".
//
// Only the top frame of the program's own page may call. The script goes
// into top frames alone, but the engine puts the handler into every frame's
// window and tells its handler nothing of the frame a message came from. So
// the script of each window holds a key of its own, 64 random hex digits
// written into it when the window is made, and puts it in front of every
// message; a message without it (whatever a frame posts, sandboxed or not)
// is refused and runs nothing. A frame has no way to the key: a script's
// variables are out of reach of other frames' scripts, and the script takes
// what it posts with (the handler's postMessage, JSON.stringify) before any
// script of the page can replace them, and joins the key to the text
// outside them.
//
// An answer is the
// JSON text {"ok": reply} or {"err": rejection}, or {"bytes": Base64} for a
// command that answers bytes, which the page's side turns into an
// ArrayBuffer (a reply value is handed to the page as JSON-like data, in
// which an ArrayBuffer would arrive empty). The window label of a call is
// the label of the webview it came from.
//
// The engine's script objects of a message (its value, the context that
// value lives in, the reply) are good for the time the handler runs: the
// engine wraps its own script machine in them for that message alone, drops
// the machine itself after a while without messages, and expects a reply's
// value to come from the machine it has then. So the handler replies before
// it returns, and keeps none of them: with the answer when it is ready by
// then (the synchronous commands, the refusals), else with {"pending": id},
// the call's number; that answer follows as a call of the page's script,
// _answer(id, answer), on the page the window shows then. The number is
// never used twice in a run, so a page that has been replaced meanwhile
// finds no call of its own in it and drops it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gui/shell_impl.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/reply.h"
#include "platform/http_bridge.h"
#include "util/base64.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::gui {

namespace {

constexpr const char* kHandler = "mosk";

// The page's script; kKeyMark stands for the window's key.
constexpr std::string_view kKeyMark = "@KEY@";
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__MOSK__) return;
  const handler = window.webkit.messageHandlers.mosk;
  const send = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const key = "@KEY@";
  const post = (message) => send(key + stringify(message));
  const listeners = new Map();
  // Calls answered after their message, by number. The reply that names a
  // number reaches the page before the answer does: both travel in order.
  const waiting = new Map();
  const settle = (answer) => {
    if ("bytes" in answer) {
      const chars = atob(answer.bytes);
      const bytes = new Uint8Array(chars.length);
      for (let i = 0; i < chars.length; ++i) bytes[i] = chars.charCodeAt(i);
      return bytes.buffer;
    }
    if ("ok" in answer) return answer.ok;
    throw answer.err;
  };
  let nextId = 1;
  const api = {
    invoke(cmd, args) {
      return post({ cmd, args: args === undefined ? {} : args }).then((text) => {
        const answer = JSON.parse(text);
        if (!("pending" in answer)) return settle(answer);
        return new Promise((resolve) => waiting.set(answer.pending, resolve)).then(settle);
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
    _answer(id, answerText) {
      const resolve = waiting.get(id);
      if (!resolve) return;
      waiting.delete(id);
      resolve(JSON.parse(answerText));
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
constexpr const char* kAnswerBody = "const m = window.__MOSK__; if (m) m._answer(id, answer);";

// The answer's text as the page's side reads it.
std::string answer_text(bool ok, const Json& value) {
  std::string text;
  if (platform::reply::is_bytes(value)) {
    const std::string_view bytes = platform::reply::byte_view(value);
    text.reserve((bytes.size() + 2) / 3 * 4 + 16);
    text = "{\"bytes\":\"";
    base64_append(text, bytes);
    text += "\"}";
    return text;
  }
  text = ok ? "{\"ok\":" : "{\"err\":";
  platform::reply::append_json(text, value);
  text += '}';
  return valid_utf8(std::move(text));
}

// The answer to one message, given once from any thread: in the message's
// reply while the handler still runs, else to the window's page.
class PageAnswer {
 public:
  PageAnswer(GtkShell::Impl& impl, std::string label) : impl_(impl), label_(std::move(label)) {}
  PageAnswer(const PageAnswer&) = delete;
  PageAnswer& operator=(const PageAnswer&) = delete;

  static void send(const std::shared_ptr<PageAnswer>& self, bool ok, Json value) {
    if (self->answered_.exchange(true)) return;
    std::string text = answer_text(ok, value);
    {
      std::lock_guard lock(self->mutex_);
      if (!self->replied_) {
        self->ready_ = std::move(text);
        return;
      }
    }
    auto deliver = [self, text = std::move(text)] { self->deliver(text); };
    if (self->impl_.main.on_main()) deliver();
    else self->impl_.main.post(std::move(deliver));
  }

  // The handler's reply, as it returns: the answer if it has come, else the
  // call's number. REQUIRES: the main thread, inside the message's handler.
  void reply(JSCValue* message, WebKitScriptMessageReply* reply) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      replied_ = true;
      text = ready_ ? std::move(*ready_) : "{\"pending\":" + std::to_string(id_) + "}";
    }
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }

 private:
  void deliver(const std::string& text) {
    Window* w = impl_.find(label_);
    if (w == nullptr || !shows_own_page(w->view)) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "id", g_variant_new_double(double(id_)));
    g_variant_dict_insert_value(&args, "answer", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, kAnswerBody, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }

  static inline std::atomic<uint64_t> next_id_{1};
  GtkShell::Impl& impl_;
  const std::string label_;
  const uint64_t id_ = next_id_++;
  std::atomic<bool> answered_{false};
  std::mutex mutex_;
  bool replied_ = false;             // REQUIRES: mutex_
  std::optional<std::string> ready_;  // REQUIRES: mutex_
};

void handle_call(GtkShell::Impl& impl, Window& w, Json message, std::vector<json::KeyPath> repeats,
                 const std::shared_ptr<PageAnswer>& answer) {
  auto refuse = [&](const std::string& why) { PageAnswer::send(answer, false, "invalid call: " + why); };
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
    impl.invoke(std::move(call), [answer](bool ok, Json value) { PageAnswer::send(answer, ok, std::move(value)); });
  } catch (const std::exception& e) {
    PageAnswer::send(answer, false, std::string(e.what()));
  }
}

// The end of the bridge in the shell, for one window.
struct BridgeEnd {
  Window* window;
  std::string key;  // the window's script puts it in front of each message
};

void take_message(GtkShell::Impl& impl, Window& w, std::string_view key, JSCValue* value,
                  const std::shared_ptr<PageAnswer>& answer) {
  if (!shows_own_page(w.view))
    return PageAnswer::send(answer, false, "calls are taken only from the program's own pages");
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  if (!same_secret(std::string_view(text).substr(0, key.size()), key))
    return PageAnswer::send(answer, false, "calls are taken only from the top frame of the program's own pages");
  Json message;
  std::vector<json::KeyPath> repeats;
  try {
    message = json::parse_noting_repeats(std::string_view(text).substr(key.size()), repeats);
  } catch (const json::ReadError& e) {
    return PageAnswer::send(answer, false, std::string("invalid call: not JSON: ") + e.what());
  }
  if (!message.is_object()) return PageAnswer::send(answer, false, "invalid call: a call must be a JSON object");
  if (message.contains("cmd")) {
    handle_call(impl, w, std::move(message), std::move(repeats), answer);
  } else if (message.contains("painted")) {
    auto after = std::chrono::steady_clock::now() - impl.started;
    bool first = false;
    {
      std::lock_guard lock(impl.mutex);
      first = impl.painted.emplace(w.label, after).second;
    }
    if (first)
      log_line("gui", "window " + w.label + " painted first " +
                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(after).count()) +
                          " ms after start");
    PageAnswer::send(answer, true, nullptr);
  } else if (auto m = message.find("message"); m != message.end()) {
    // The files the page was given by the last drop go with its message.
    std::vector<std::string> paths = std::move(w.dropped);
    w.dropped.clear();
    if (impl.drop_open) impl.drop_open(json::write_json(*m), paths);
    PageAnswer::send(answer, true, nullptr);
  } else {
    PageAnswer::send(answer, false, "invalid call: `cmd` must be a string");
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const auto* end = static_cast<const BridgeEnd*>(data);
  Window* w = end->window;
  auto answer = std::make_shared<PageAnswer>(*w->shell, w->label);
  take_message(*w->shell, *w, end->key, value, answer);
  answer->reply(value, reply);
  return TRUE;
}

}  // namespace

void GtkShell::Impl::attach_bridge(Window& w) {
  auto* end = new BridgeEnd{&w, platform::new_bridge_token()};
  std::string source(kBridgeScript);
  source.replace(source.find(kKeyMark), kKeyMark.size(), end->key);
  g_signal_connect_data(w.content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                        G_CALLBACK(on_message), end,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeEnd*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kHandler, nullptr);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
