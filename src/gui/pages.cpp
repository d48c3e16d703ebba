// The pages: the program's own scheme serving the asset table, the asset
// scheme serving local files within the asset-protocol scope, and the rule
// that a webview never leaves the program's own pages. The one way out is
// a link the interface means to open apart from itself, which goes to the
// system's default handler as `plugin:opener|open_url` would send it.
#include <libsoup/soup.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/table.h"
#include "config/asset_scope.h"
#include "gui/shell_impl.h"
#include "json/value.h"
#include "platform/bridge_call.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::gui {

namespace {

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply status_reply(int status, std::string_view text) { return {status, "text/plain", std::string(text), {}}; }

void finish(WebKitURISchemeRequest* request, Reply reply) {
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers given replace the response's own, its type among them.
  soup_message_headers_append(headers, "Content-Type", reply.content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The request's path, percent-decoded, when it is addressed to "localhost";
// none otherwise (or when it would hold a NUL).
std::optional<std::string> local_path(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> path;
  const char* host = g_uri_get_host(uri);
  if (host != nullptr && g_strcmp0(host, "localhost") == 0) {
    if (char* decoded = g_uri_unescape_string(g_uri_get_path(uri), nullptr)) {
      path = decoded;
      g_free(decoded);
    }
  }
  g_uri_unref(uri);
  return path;
}

void serve_entry(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  auto path = local_path(request);
  if (!path) return finish(request, status_reply(404, "not found"));
  assets::ServedAsset asset = assets::serve(impl->context.assets, path->empty() ? "/" : *path);
  if (!asset.found) return finish(request, status_reply(404, "not found"));
  finish(request, Reply{200, asset.content_type, std::move(asset.bytes), {}});
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  auto path = local_path(request);
  const config::AssetRoots roots{impl->resource_dir, impl->config_dir};
  if (!path || !config::asset_path_allowed(impl->context.config.security.asset_protocol_scope, *path, roots))
    return finish(request, status_reply(403, "outside the asset scope"));
  auto bytes = read_file(*path);
  if (!bytes) return finish(request, status_reply(404, "not found"));
  std::string type = assets::content_type_for(*path, *bytes);
  // The program's pages load these files (fonts among them) from their
  // own origin.
  finish(request, Reply{200, std::move(type), std::move(*bytes), {{"Access-Control-Allow-Origin", std::string(kEntryOrigin)}}});
}

// The address without its query and fragment, which may carry what a link
// should not leave in a log.
std::string for_log(std::string_view uri) { return std::string(uri.substr(0, uri.find_first_of("?#"))); }

// A link clicked on the page that opens apart from it: in a new window, or
// with Ctrl or Shift held; and to an address the system's handlers take.
bool outward_link(WebKitPolicyDecisionType type, WebKitNavigationAction* action, const char* uri) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  // The left button, or none: a link activated from the keyboard or by the
  // page's own click() counts as a left click, as the page sees it.
  if (webkit_navigation_action_get_mouse_button(action) > 1) return false;
  const bool held = (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && !held) return false;
  const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;  // lower-case, interned
  if (scheme == nullptr) return false;
  const std::string_view s(scheme);
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// Hands the link to the opener through the bridge, as the page's own call
// would go: the opener's permission and address scope decide.
void open_outward(Window& w, const std::string& uri) {
  GtkShell::Impl& impl = *w.shell;
  // The refusal's own text may hold the whole address; the log keeps to
  // the shortened one.
  auto refused = [label = w.label, shown = for_log(uri)] {
    log_line("gui", "window " + label + ": link to " + shown + " not opened");
  };
  if (!impl.invoke) return refused();
  platform::BridgeCall call{"plugin:opener|open_url", Json{{"url", uri}}, w.label};
  try {
    impl.invoke(std::move(call), [refused](bool ok, const Json&) {
      if (!ok) refused();
    });
  } catch (const std::exception&) {
    refused();
  }
}

}  // namespace

bool own_page(std::string_view uri) {
  return uri.size() > kEntryOrigin.size() && uri.starts_with(kEntryOrigin) && uri[kEntryOrigin.size()] == '/';
}

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && own_page(uri);
}

void GtkShell::Impl::register_schemes() {
  const std::string entry(kEntryScheme), asset(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context, entry.c_str(), serve_entry, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, asset.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const auto& scheme : {entry, asset}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

gboolean GtkShell::Impl::decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  // Frames the page makes itself (blank or from its own text) stay in it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (own_page(target) || target == "about:blank" || target == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only the program's own pages may reach the opener, as with their calls.
  if (shows_own_page(view) && outward_link(type, action, uri)) {
    open_outward(*w, std::string(target));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  log_line("gui", "window " + w->label + ": navigation off the program's pages refused: " + for_log(target));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace mosk::gui
