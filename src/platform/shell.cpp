/*
 * Supplies what the window seam can do without a real window: folder lookups in the environment,
 * default answers of the base class, and an opener that copes with a refused owner. The two folder
 * getters read the environment at their first call and keep the result for the whole process, so
 * shells that don't override them share it and later changes to the variables go unseen.
 */
#include "platform/shell.h"

#include <cstdlib>

#include "platform/scheme_tool.h"
#include "util/log.h"

namespace mosk::platform {

bool is_window_label(std::string_view label) {
  for (auto l : kWindowLabels) {
    if (l == label) return true;
  }
  return false;
}

std::filesystem::path system_temp_dir() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    // An empty value counts as unset: with TMPDIR="" and TMP="/var/tmp" the result is "/var/tmp".
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

std::optional<std::filesystem::path> user_runtime_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return std::filesystem::path(runtime);
}

const std::filesystem::path& Shell::temp_dir() const {
  static const std::filesystem::path dir = system_temp_dir();
  return dir;
}

const std::optional<std::filesystem::path>& Shell::runtime_dir() const {
  static const std::optional<std::filesystem::path> dir = user_runtime_dir();
  return dir;
}

bool create_owned_window(Shell& shell, const WindowSpec& spec) {
  try {
    shell.create_window(spec);
    // A spec that asked for no owner gives false too, so false alone doesn't mean a refusal.
    return spec.owner.has_value();
  } catch (const WindowOwnerRefused& e) {
    log_line("shell", "window " + spec.label + " opens without its owner: " + e.what());
  }
  WindowSpec alone = spec;
  alone.owner.reset();
  shell.create_window(alone);
  return false;
}

std::vector<std::string> Shell::register_url_scheme(std::string_view scheme) {
  if (!scheme_registration_) return {std::string(kSchemeRegistrationOff)};
  return register_scheme(*scheme_registration_, scheme);
}

void Shell::set_window_event_listener(WindowEventListener) {}
void Shell::request_close(std::string_view) {}
void Shell::start_drag(const DragRequest&) {}
void Shell::print_to_pdf(std::string_view, PdfPrintJob) { throw std::runtime_error(std::string(kNativePdfUnsupported)); }

}  // namespace mosk::platform
