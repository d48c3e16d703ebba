/*
 * Collects the command tables of the program's areas into one list. Each area's commands()
 * supplies its own table, and the single function here puts them side by side without reading,
 * merging or sorting the entries. The includes and the list have to be kept in step by hand: an
 * include alone still compiles, but that area's commands are then absent from the result.
 */
#include "app/handler_tables.h"

#include "app/commands.h"
#include "drag_out/commands.h"
#include "fresh_start/commands.h"
#include "alternatives/commands.h"
#include "alternatives/media/commands.h"
#include "tasks/overhead/commands.h"
#include "presentations/presenter/commands.h"
#include "ai/commands.h"
#include "auth/commands.h"
#include "presentations/commands.h"
#include "presentations/price_approvals/commands.h"
#include "presentations/revisions/commands.h"
#include "plans/markup/commands.h"
#include "plans/commands.h"
#include "byggesak/commands.h"
#include "byggesak/case_templates/commands.h"
#include "byggesak/overlays/commands.h"
#include "boards/pdf/commands.h"
#include "print_preview/commands.h"
#include "boards/commands.h"
#include "images/cutout/commands.h"
#include "documents/commands.h"
#include "images/commands.h"
#include "learn/commands.h"
#include "fonts/commands.h"
#include "library/commands.h"
#include "products/commands.h"
#include "project/commands.h"
#include "project_files/commands.h"
#include "facts/commands.h"
#include "events/commands.h"
#include "i18n/commands.h"
#include "settings/commands.h"
#include "example_project/commands.h"
#include "fields/commands.h"
#include "global_search/commands.h"
#include "recent/commands.h"
#include "tasks/commands.h"
#include "schedule/commands.h"
#include "spaces/room_codes/commands.h"
#include "search/commands.h"
#include "schemes/commands.h"
#include "spaces/commands.h"
#include "swatches/commands.h"
#include "widgets/commands.h"
#include "templates/commands.h"
#include "feedback/commands.h"
#include "clipper_pair/commands.h"

namespace mosk::app {

// Returns a new vector on each call, but its elements are spans, which point at entries they don't
// own. Copying or dropping the vector leaves the entries alone, while the storage behind each
// table has to outlive whoever holds the result.
std::vector<std::span<const dispatch::HandlerEntry>> area_handler_tables() {
  // The result keeps the order written here, and a command name occurring in two tables would pass
  // through unnoticed. The qualifier is the area's namespace, which need not mirror its include
  // path: the header under presentations/presenter is reached as presenter::commands(), without
  // presentations in front.
  return {
      app::commands(),
      settings::commands(),
      i18n::commands(),
      drag_out::commands(),
      fresh_start::commands(),
      recent::commands(),
      project::commands(),
      project_files::commands(),
      project_facts::commands(),
      events::commands(),
      tasks::commands(),
      overhead_tasks::commands(),
      byggesak::commands(),
      byggesak::case_templates::commands(),
      byggesak::overlays::commands(),
      boards::commands(),
      board_pdf::commands(),
      print_preview::commands(),
      schedule::commands(),
      images::commands(),
      cutout::commands(),
      spaces::commands(),
      schemes::commands(),
      room_prefixes::commands(),
      swatches::commands(),
      documents::commands(),
      templates::commands(),
      products::commands(),
      widgets::commands(),
      presenter::commands(),
      presentations::commands(),
      versions::commands(),
      price_approvals::commands(),
      field_defs::commands(),
      example_project::commands(),
      plans::commands(),
      plan_markup::commands(),
      alternatives::commands(),
      alt_metadata::commands(),
      search::commands(),
      global_search::commands(),
      library::commands(),
      auth::commands(),
      learn::commands(),
      feedback::commands(),
      clipper_pair::commands(),
      fonts::commands(),
      ai::commands(),
  };
}

}  // namespace mosk::app
