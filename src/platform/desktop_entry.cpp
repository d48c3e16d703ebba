#include "platform/desktop_entry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/files.h"

extern char** environ;

namespace mosk::platform {

namespace {

// An Exec argument: double-quoted with ", `, $ and \ escaped, then every
// backslash doubled again because the entry's values are escaped strings;
// % is a field code and is doubled.
std::string exec_quote(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

}  // namespace

std::filesystem::path default_applications_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "applications";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "applications";
}

std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view scheme) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Mosk\n";
  text += "Exec=" + exec_quote(executable.string()) + " %u\n";
  text += "Terminal=false\nNoDisplay=true\n";
  text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
  return text;
}

std::vector<std::string> register_scheme(const SchemeRegistration& reg, std::string_view scheme) {
  std::vector<std::string> failures;
  std::error_code ec;
  std::filesystem::create_directories(reg.applications_dir, ec);
  try {
    write_file_atomic(reg.applications_dir / reg.desktop_file_name, desktop_entry_text(reg.executable, scheme));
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
