/*
 * Gathers each area's handler table into the list that the Dispatcher constructor takes.
 */
#include "dispatch/handler_tables.h"

#include "app/commands.h"

namespace mosk::dispatch {

std::vector<std::span<const HandlerEntry>> area_handler_tables() {
  return {
      app::commands(),
  };
}

}  // namespace mosk::dispatch
