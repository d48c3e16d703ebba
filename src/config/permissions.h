#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::config {
// Which window may call which of the shell's own commands ("plugin:MODULE|NAME"),
// and the scopes those calls carry. The program's own commands (bare names) are
// never subject to this table. Read-only once built; safe to share between
// threads.

enum class Origin { local, remote };

struct Grant {
  Origin origin = Origin::local;
  std::vector<std::string> windows;   // exact labels
  std::vector<std::string> webviews;  // exact labels; empty: the window decides
  std::optional<std::uint64_t> scope_id;
};

// One scope entry: key "path" or "url" with its pattern.
struct ScopeEntry {
  std::string key;
  std::string pattern;
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;
  bool own_command_permissions = false;
};

// The program's table: 112 shell commands granted to "main", "fonts",
// "library" and "print-preview" for local pages; scope 1 on the opener's
// open_path; the global "opener" scope of addresses.
PermissionTable build_permission_table();

// True for keys of the shell's commands ("plugin:" prefix).
bool is_shell_command(std::string_view key);

// The answer to "may a page of this origin in this window call this key?".
// For an own command it is always admitted, without scopes.
struct Admission {
  bool admitted = false;
  const Scope* command_scope = nullptr;  // the admitting grant's scope, if any
  const Scope* global_scope = nullptr;   // the module's global scope, if any
  std::string refusal;                   // set when not admitted
};
Admission check_command(const PermissionTable& table, std::string_view window, Origin origin,
                        std::string_view key, std::string_view webview = {});

// The opener's scope checks. `temp_dir` stands for "$TEMP".
// A path is admitted only when it is absolute, has no ".." component, and its
// canonical form lies directly in the canonical temporary folder with a name
// that matches a "$TEMP/NAME" pattern; "*" in NAME never spans a separator,
// and a symbolic link is judged by what it points to.
bool path_in_scope(const Scope& scope, std::string_view path, const std::filesystem::path& temp_dir);
// An address is admitted when it matches an allow pattern ("*": any run of
// characters); the scheme is compared without regard to case.
bool url_in_scope(const Scope& scope, std::string_view url);
}  // namespace mosk::config
