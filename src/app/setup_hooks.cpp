#include "app/setup.h"

#include "auth/session.h"
#include "byggesak/temp_copy.h"
#include "clipper_pair/pairing.h"
#include "drag_out/drag_out.h"
#include "global_search/store.h"
#include "library/user_library.h"
#include "pins/server.h"
#include "tasks/overhead/store.h"
#include "tasks/overhead/store.h"
#include "search/pdf_text_cache.h"

namespace mosk::app {
namespace {

// LATER-HOOK: the clip-token request of the clip-cloud area; until it is
// wired, an approved pairing answers 502 "issue_failed".
Expected<records::IssuedToken> issue_clip_token_for_pairing(const std::string&) {
  return unexpected(std::string("clip tokens cannot be issued yet"));
}

void start_loopback(AppStates& states, platform::Shell& shell) {
  // The desk serves for the life of the process, like the servers.
  static auto* desk = new clipper_pair::PairDesk(clipper_pair::PairServices{
      shell, [] { return auth::get_access_token().has_value(); }, issue_clip_token_for_pairing,
      clipper_pair::answer_wait()});
  pins::start_loopback_servers(states, shell, [](platform::HttpRequest request, platform::HttpServer::Respond respond) {
    desk->handle(std::move(request), std::move(respond));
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
  hooks.clear_drag_out = [](AppStates&, platform::Shell& shell) {
    drag_out::clear_on_startup(drag_out::folder(shell.runtime_dir(), shell.temp_dir()));
  };
  hooks.clear_permit_copies = [](AppStates&, platform::Shell& shell) {
    byggesak::temp_copy::remove_stale(shell.temp_dir(), system_now());
  };
  return hooks;
}

}  // namespace mosk::app
