#include "app/setup.h"

#include "auth/session.h"
#include "auth/clip_poller.h"
#include "byggesak/temp_copy.h"
#include "capture_server/server.h"
#include "clip_cloud/renewal.h"
#include "clipper_pair/pairing.h"
#include "drag_out/drag_out.h"
#include "global_search/store.h"
#include "library/clippings/clippings.h"
#include "library/user_library.h"
#include "tasks/overhead/store.h"
#include "search/pdf_text_cache.h"

namespace mosk::app {
namespace {

void start_loopback(state::AppStates& states, platform::Shell& shell) {
  // Kept before the servers, so it is stopped after them: no request reaches
  // it once it has answered its waiting ones, and it is freed after them.
  auto desk = std::make_shared<clipper_pair::PairDesk>(clipper_pair::PairServices{
      shell, [] { return auth::get_access_token().has_value(); },
      [&shell](const std::string& label) { return clip_cloud::issue_clip_token(auth::clip_session(shell), label); },
      clipper_pair::answer_wait()});
  states.background.keep(desk, [d = desk.get()] { d->stop(); });
  capture_server::start_loopback_servers(states, shell,
                               [d = desk.get()](platform::HttpRequest request, platform::HttpServer::Respond respond) {
                                 d->handle(std::move(request), std::move(respond));
                               });
}

}  // namespace

// One line per area that builds a step of the setup hook.
SetupHooks setup_hooks() {
  SetupHooks hooks;
  hooks.open_overhead_tasks = overhead_tasks::open_at_setup;
  hooks.open_pdf_text_cache = pdf_text_cache::open_at_setup;
  hooks.open_global_search = global_search::open_at_setup;
  hooks.open_local_inbox = library::open_local_inbox_at_setup;
  hooks.start_loopback_servers = start_loopback;
  hooks.spawn_clip_poller = [](state::AppStates& states, platform::Shell& shell) {
    // The library's clean-up after a consume renews the account's session.
    library::clippings::install_clip_session(auth::clip_session);
    auth::spawn_clip_poller(states, shell);
  };
  hooks.clear_drag_out = [](state::AppStates&, platform::Shell& shell) {
    drag_out::clear_on_startup(drag_out::folder(shell.runtime_dir(), shell.temp_dir()));
  };
  return hooks;
}

}  // namespace mosk::app
