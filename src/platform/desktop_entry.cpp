#include "platform/desktop_entry.h"
#include "platform/scheme_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/files.h"

extern char** environ;

namespace mosk::platform {

namespace {

// An Exec argument. One with a reserved character is double-quoted with ",
// `, $ and \ escaped; then % is doubled (a lone one starts a field code) and
// the whole is escaped as a string value (backslash, and the control
// characters that have an escape).
std::string exec_argument(const std::string& arg) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted = arg;
  if (arg.empty() || arg.find_first_of(kReserved) != std::string::npos) {
    quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::filesystem::path data_home() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share";
}

// "app.mosk.zozorud.desktop" -> "app.mosk.zozorud".
std::string entry_name(const std::string& desktop_file_name) {
  constexpr std::string_view kSuffix = ".desktop";
  if (desktop_file_name.ends_with(kSuffix)) return desktop_file_name.substr(0, desktop_file_name.size() - kSuffix.size());
  return desktop_file_name;
}

// Whether `program` can be started: a path naming an executable file, or a
// name found as one in a folder of PATH (as posix_spawnp looks it up).
bool program_available(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/bin:/usr/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

constexpr std::string_view kMissingTool = " is not installed (it comes with xdg-utils): ";

}  // namespace

bool is_missing_tool_reason(std::string_view reason) { return reason.find(kMissingTool) != std::string_view::npos; }

std::filesystem::path default_applications_dir() { return data_home() / "applications"; }

std::filesystem::path default_icons_dir() { return data_home() / "icons" / "hicolor" / "scalable" / "apps"; }

std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme,
                               std::string_view icon) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Mosk\n";
  text += "Exec=" + exec_argument(executable.string()) + " %u\n";
  if (!icon.empty()) text += "Icon=" + std::string(icon) + "\n";
  text += "Terminal=false\nNoDisplay=true\n";
  text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
  return text;
}

std::vector<std::string> register_scheme(const SchemeRegistration& reg, std::string_view scheme) {
  std::vector<std::string> failures;
  // Without the tool the desktop is not told of the entry: nothing is done.
  if (!program_available(reg.xdg_mime)) {
    failures.push_back(reg.xdg_mime + std::string(kMissingTool) + "the " + std::string(scheme) +
                       " scheme is left unregistered");
    return failures;
  }
  std::error_code ec;
  // The icon first, so the entry names only an icon that is there.
  std::string icon;
  if (!reg.icon_svg.empty()) {
    const auto file = reg.icons_dir / (entry_name(reg.desktop_file_name) + ".svg");
    std::filesystem::create_directories(reg.icons_dir, ec);
    try {
      write_file_atomic(file, reg.icon_svg);
      icon = entry_name(reg.desktop_file_name);
    } catch (const std::exception& e) {
      failures.push_back("write " + file.string() + ": " + e.what());
    }
  }
  std::filesystem::create_directories(reg.applications_dir, ec);
  try {
    write_file_atomic(reg.applications_dir / reg.desktop_file_name, desktop_entry_text(reg.executable, scheme, icon));
  } catch (const std::exception& e) {
    failures.push_back("write " + (reg.applications_dir / reg.desktop_file_name).string() + ": " + e.what());
    return failures;  // xdg-mime would point at an entry that is not there
  }
  std::string mime = "x-scheme-handler/" + std::string(scheme);
  std::string program = reg.xdg_mime;
  std::string verb = "default";
  std::string file = reg.desktop_file_name;
  char* argv[] = {program.data(), verb.data(), file.data(), mime.data(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  int err = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    failures.push_back(program + ": " + std::strerror(err));
    return failures;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failures.push_back(program + " default " + file + " " + mime + " failed with status " +
                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  return failures;
}

}  // namespace mosk::platform
