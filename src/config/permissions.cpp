/*
 * Decides whether a page may call a shell command, and which path and address patterns go with
 * that call. build_permission_table turns the static module lists into grants keyed
 * "plugin:MODULE|NAME". check_command looks a key up, denials first, and returns pointers to the
 * scopes that apply; path_in_scope and url_in_scope then test a concrete argument against such a
 * scope. Admission does not look at the argument, so the caller has to run the scope check as a
 * second step. The scope pointers lead into the table, which must outlive them.
 */
#include "config/permissions.h"

#include <algorithm>
#include <system_error>

#include "config/glob.h"

namespace mosk::config {
namespace {

constexpr std::string_view kShellPrefix = "plugin:";
// The same id is stored in the open_path grant and used as the key in command_scopes. If the two
// differed, check_command would still admit the call but return a null command_scope.
constexpr std::uint64_t kOpenPathScope = 1;

const std::vector<std::string>& program_windows() {
  static const std::vector<std::string> labels = {"fonts", "library", "main", "print-preview"};
  return labels;
}

struct ModuleCommands {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// Each module and name pair becomes one key: "dialog" with "open" gives "plugin:dialog|open". A
// name absent from these lists gets no grant, so check_command refuses it. The views point at
// string literals and stay valid as long as the program runs.
const std::vector<ModuleCommands>& granted_commands() {
  static const std::vector<ModuleCommands> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"drag", {"start_drag"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "scene_identifier", "theme", "title", "close", "destroy", "internal_toggle_maximize",
        "minimize", "set_focus", "set_title", "start_dragging", "toggle_maximize"}},
  };
  return table;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The key must already start with the prefix, since removing more characters than a view holds is
// undefined. "plugin:opener|open_path" gives "opener"; with no "|" the whole rest is returned.
std::string_view module_of(std::string_view key) {
  key.remove_prefix(kShellPrefix.size());
  return key.substr(0, key.find('|'));
}

// "$TEMP/NAME" patterns only: the folder part must resolve to the temporary
// folder and NAME is matched against one file name.
bool path_pattern_matches(std::string_view pattern, const std::filesystem::path& canonical_path,
                          const std::filesystem::path& canonical_temp) {
  constexpr std::string_view kTemp = "$TEMP/";
  if (pattern.substr(0, kTemp.size()) != kTemp) return false;
  std::string_view name_pattern = pattern.substr(kTemp.size());
  if (name_pattern.find('/') != std::string_view::npos || name_pattern.find('\\') != std::string_view::npos)
    return false;
  // The parent must equal the folder, not merely begin with it. With /tmp as the folder,
  // /tmp/mosk_preview_1 goes on to the name match, while /tmp/sub/mosk_preview_1 has the parent
  // /tmp/sub and fails.
  if (canonical_path.parent_path() != canonical_temp) return false;
  const std::string name = canonical_path.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  return glob_match(name_pattern, name);
}

// Compares whole components, so a name like "a..b" passes while "a/../b" is caught.
bool has_dot_dot(const std::filesystem::path& p) {
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

// Lowers only the part before the first colon: "MAILTO:Info" becomes "mailto:Info". The rest keeps
// its case, because paths and other parts of an address can be case-sensitive.
std::string lower_scheme(std::string_view url) {
  std::string out(url);
  size_t colon = out.find(':');
  if (colon == std::string::npos) return out;
  // The whole prefix is checked before a letter is changed, so text whose colon does not end a
  // scheme, such as "My Page: x", comes back untouched.
  for (size_t i = 0; i < colon; ++i) {
    char c = out[i];
    bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '-' || c == '.';
    if (!scheme_char) return std::string(url);
  }
  for (size_t i = 0; i < colon; ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

}  // namespace

// Each command gets one grant for local pages, so the same key asked for with Origin::remote is
// refused. The webview lists stay empty, which leaves the decision to the window label, and no
// denials are entered.
PermissionTable build_permission_table() {
  PermissionTable table;
  for (const auto& module : granted_commands()) {
    for (auto command : module.commands) {
      Grant grant;
      grant.origin = Origin::local;
      grant.windows = program_windows();
      if (module.module == "opener" && command == "open_path") grant.scope_id = kOpenPathScope;
      std::string key = std::string(kShellPrefix) + std::string(module.module) + "|" + std::string(command);
      table.allowed[key].push_back(std::move(grant));
    }
  }
  // The first list is allow and the second deny, following the field order of Scope. A file
  // "mosk_preview_7.pdf" directly in the temporary folder matches the second pattern.
  table.command_scopes[kOpenPathScope] = Scope{
      {{"path", "$TEMP/mosk_byggesak_*"}, {"path", "$TEMP/mosk_preview_*"}},
      {},
  };
  // Keyed by the bare module name that module_of returns, so it accompanies every admitted opener
  // command, open_path included. Its entries have the key "url", which path_in_scope skips.
  table.global_scopes["opener"] = Scope{
      {{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}},
      {},
  };
  table.own_command_permissions = false;
  return table;
}

// substr stops at the end of a short key, so a key shorter than the prefix simply compares
// unequal.
bool is_shell_command(std::string_view key) { return key.substr(0, kShellPrefix.size()) == kShellPrefix; }

Admission check_command(const PermissionTable& table, std::string_view window, Origin origin, std::string_view key,
                        std::string_view webview) {
  Admission out;
  if (!is_shell_command(key)) {
    out.admitted = true;
    return out;
  }
  // The origin must match in either case; after that a listed window or a listed webview is
  // enough. An empty webview label means none was given and matches nothing.
  auto grant_applies = [&](const Grant& g) {
    if (g.origin != origin) return false;
    if (contains(g.windows, window)) return true;
    return !webview.empty() && contains(g.webviews, webview);
  };
  // Denials are read before grants, so one that applies wins over any grant for the same key. A
  // denial for another window or origin does not stop the search.
  if (auto it = table.denied.find(key); it != table.denied.end()) {
    for (const auto& g : it->second) {
      if (grant_applies(g)) {
        out.refusal = std::string(key) + " denied on window \"" + std::string(window) + "\"";
        return out;
      }
    }
  }
  if (auto it = table.allowed.find(key); it != table.allowed.end()) {
    for (const auto& g : it->second) {
      // The first grant that applies decides, and its scope_id alone selects the command scope.
      // With several grants for one key, their order therefore matters.
      if (!grant_applies(g)) continue;
      out.admitted = true;
      if (g.scope_id) {
        if (auto s = table.command_scopes.find(*g.scope_id); s != table.command_scopes.end())
          out.command_scope = &s->second;
      }
      // module_of's precondition holds here, because keys without the prefix have already returned
      // above.
      if (auto s = table.global_scopes.find(module_of(key)); s != table.global_scopes.end())
        out.global_scope = &s->second;
      return out;
    }
  }
  out.refusal = std::string(key) + " not allowed on window \"" + std::string(window) + "\"";
  return out;
}

bool path_in_scope(const Scope& scope, std::string_view path, const std::filesystem::path& temp_dir) {
  // System calls end a path at the first NUL, so the file opened could differ from the name
  // matched here.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::filesystem::path raw{std::string(path)};
  // This has to look at the raw path: canonicalising resolves ".." away and would leave nothing to
  // find.
  if (!raw.is_absolute() || has_dot_dot(raw)) return false;
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist yet. An error here counts as a
  // refusal.
  auto canonical_path = std::filesystem::weakly_canonical(raw, ec);
  if (ec) return false;
  // The temporary folder may itself be reached through a symbolic link, so both sides are resolved
  // before their folders are compared.
  auto canonical_temp = std::filesystem::weakly_canonical(temp_dir, ec);
  if (ec) return false;
  auto matches = [&](const std::vector<ScopeEntry>& entries) {
    for (const auto& e : entries)
      if (e.key == "path" && path_pattern_matches(e.pattern, canonical_path, canonical_temp)) return true;
    return false;
  };
  // A matching deny entry overrides any allow entry, and an empty allow list admits nothing.
  return !matches(scope.deny) && matches(scope.allow);
}

// Only the address is normalised, not the patterns, so a pattern has to spell its scheme in lower
// case to match.
bool url_in_scope(const Scope& scope, std::string_view url) {
  std::string normal = lower_scheme(url);
  auto matches = [&](const std::vector<ScopeEntry>& entries) {
    for (const auto& e : entries)
      if (e.key == "url" && glob_match(e.pattern, normal)) return true;
    return false;
  };
  return !matches(scope.deny) && matches(scope.allow);
}

}  // namespace mosk::config
