// The product library's side of the alternatives' follow-ups
// (alternatives/library_hook.h).
#include "alternatives/library_hook.h"
#include "library/catalog/catalog.h"
#include "library/catalog/filing.h"

namespace mosk::alternatives::library_steps {

void file_alternative(dispatch::Ctx& ctx, std::string_view alt_id) {
  library::catalog::file_alternative(ctx, std::string(alt_id));
}

void mirror_price(dispatch::Ctx& ctx, std::string_view alt_id) {
  library::catalog::mirror_alternative_price(ctx, alt_id);
}

}  // namespace mosk::alternatives::library_steps
