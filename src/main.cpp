#include "app/run.h"
#include "gui/gtk_shell.h"

// The process entry picks the windowed shell; the backend library knows only
// its seam.
int main(int argc, char** argv) {
  return mosk::app::run(argc, argv, ::pthread_create,
                        [](const mosk::config::AppContext& context, std::filesystem::path config_dir,
                           std::filesystem::path resource_dir) -> std::unique_ptr<mosk::platform::WindowedShell> {
                          return std::make_unique<mosk::gui::GtkShell>(context, std::move(config_dir),
                                                                       std::move(resource_dir));
                        });
}
