#include "app/setup.h"

#include <mutex>

#include "app/launch.h"
#include "app/window_fit.h"
#include "assets/table.h"
#include "error/app_error.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "platform/desktop_opener.h"
#include "platform/opener.h"
#include "project_files/project_files.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::app {

namespace {

constexpr std::pair<std::string_view, std::string_view> kMenuEvents[] = {
    {"file:new", "menu:new"},
    {"file:open", "menu:open"},
    {"file:close", "menu:close"},
    {"file:print", "menu:print"},
    {"file:about", "menu:about"},
    {"file:save_as", "menu:save_as"},
    {"file:settings", "menu:settings"},
    {"file:show_recent", "menu:show_recent"},
    {"file:save_as_template", "menu:save_as_template"},
    {"file:manage_templates", "menu:manage_templates"},
};

enum class Shown { Display, Diagnostic };

// Runs a store opener; a failure is logged under the store's tag.
void open_store(const SetupHooks::Step& step, state::AppStates& states, platform::Shell& shell, std::string_view tag,
                std::string_view what, Shown shown) {
  if (!step) return;
  try {
    step(states, shell);
  } catch (const std::exception& e) {
    auto app = app_error_from(e);
    std::string text = app ? (shown == Shown::Display ? app->message() : app->diagnostic()) : e.what();
    log_line(tag, std::string(what) + text);
  }
}


}  // namespace

std::vector<std::string> absent_steps(const SetupHooks& hooks) {
  std::vector<std::string> absent;
  auto check = [&](const SetupHooks::Step& s, const char* name) {
    if (!s) absent.emplace_back(name);
  };
  check(hooks.open_overhead_tasks, "overhead-tasks store");
  check(hooks.open_pdf_text_cache, "PDF text cache");
  check(hooks.open_global_search, "global search store");
  check(hooks.start_loopback_servers, "loopback servers");
  check(hooks.open_local_inbox, "library inbox");
  check(hooks.spawn_clip_poller, "clip poller");
  check(hooks.clear_drag_out, "drag-out folder");
  return absent;
}

std::optional<std::string_view> menu_event(std::string_view item_id) {
  for (auto& [id, event] : kMenuEvents) {
    if (id == item_id) return event;
  }
  return std::nullopt;
}

void forward_menu_event(platform::Shell& shell, std::string_view item_id) {
  if (auto event = menu_event(item_id)) shell.emit(*event, nullptr);
}

void setup(state::AppStates& states, platform::Shell& shell, const SetupHooks& hooks,
           std::span<const std::string> args) {
  auto absent = absent_steps(hooks);
  if (!absent.empty()) {
    std::string list;
    for (auto& a : absent) list += (list.empty() ? "" : ", ") + a;
    log_line("setup", "not built yet, skipped: " + list);
  }

  open_store(hooks.open_overhead_tasks, states, shell, "overhead_tasks", "failed to open: ", Shown::Display);
  open_store(hooks.open_pdf_text_cache, states, shell, "pdf_text_cache", "failed to open: ", Shown::Display);
  open_store(hooks.open_global_search, states, shell, "global_search", "failed to open: ", Shown::Display);

  if (auto path = find_project_file_arg(args)) {
    log_line("setup", "cold-launch .mosk file: " + *path);
    queue_pending_file_open(states, *path);
  }

  if (shell.has_window("main")) main_window_fit(shell);
  // The caption colour is a call of the Windows window manager; a GTK window
  // has no such attribute, and a handle of another kind is passed over
  // without a word.

  shell.set_menu_handler([&shell](std::string_view item_id) { forward_menu_event(shell, item_id); });

  if (hooks.start_loopback_servers) hooks.start_loopback_servers(states, shell);

  // The registration is a courtesy to the desktop: an instance that leaves it
  // to the default folder, a machine without the tool and a tool that fails
  // are all passed over without a word, as the window fit and the caption
  // are; the program works the same without it.
  (void)shell.register_url_scheme("mosk");
  // The desktop starts the program with the address when no instance runs:
  // such an address is delivered as the deep-link facility delivers any.
  Json cold_links = Json::array();
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with(kDeepLinkPrefix)) cold_links.push_back(args[i]);
  }
  if (!cold_links.empty())
    handle_deep_link_open(states, shell, cold_links.dump(-1, ' ', false, Json::error_handler_t::replace));

  open_store(hooks.open_local_inbox, states, shell, "library", "local inbox failed to open: ", Shown::Diagnostic);
  if (hooks.spawn_clip_poller) hooks.spawn_clip_poller(states, shell);
  if (hooks.clear_drag_out) hooks.clear_drag_out(states, shell);

  shell.set_drop_open_handler([&shell](std::string_view message_json, std::span<const std::string> paths) {
    drop_open::handle_message(shell, message_json, paths);
  });
}

void start_services(state::AppStates& states, platform::Shell& shell, const Startup& startup) {
  // Made here, before any store opens a file in it, so it is the user's alone
  // whichever writer comes first.
  if (auto ec = create_private_dirs(shell.config_dir()))
    log_line("startup", "configuration folder " + shell.config_dir().string() + " not made: " + ec.message());
  // A writer killed between its temporary file and the rename leaves the
  // temporary file behind; this instance owns the folder and has written
  // nothing yet.
  if (size_t removed = remove_stale_temp_files(shell.config_dir()))
    log_line("startup", "removed " + std::to_string(removed) + " temporary file(s) left by an earlier run");
  // A save-as or a new file killed part-way leaves its staged copy beside the
  // project, often large; the recent projects' folders are where they lie.
  if (size_t removed = project_files::remove_stale_copies_beside_recent(shell.config_dir()))
    log_line("startup", "removed " + std::to_string(removed) + " staged project file(s) left by an earlier run");
  if (!startup.own_config_dir) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    shell.set_scheme_registration(
        {platform::default_applications_dir(),
         ec ? std::filesystem::path(startup.launch_args.empty() ? "mosk" : startup.launch_args[0]) : exe,
         "app.mosk.zozorud.desktop", "xdg-mime", platform::default_icons_dir(),
         assets::AssetProvider::embedded().get("/brand/mosk-icon.svg").value_or("")});
  }
  // Every instance of the program shows addresses on the desktop it runs
  // on: only the scheme's registration belongs to the default folder.
  platform::install_url_opener([](const std::string& address) { platform::open_with_desktop(address); });
  setup(states, shell, setup_hooks(), startup.launch_args);
  if (startup.library_user) library::activate_user_library(states.library, shell, *startup.library_user);
  if (startup.instance != nullptr) {
    startup.instance->serve([&states, &shell](const std::vector<std::string>& args, const std::string& cwd) {
      handle_second_launch(states, shell, args, cwd);
    });
  }
}

}  // namespace mosk::app
