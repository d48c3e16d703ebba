#pragma once
// The product library's follow-ups to a committed alternative change: filing
// a new alternative, mirroring a changed price into the library's price log.
// They run after the project lock is released. A failure is the command's
// failure, with the library's own error, although the project change it
// follows stays committed.
#include <string_view>

#include "dispatch/command.h"

namespace mosk::alternatives {

// The library's side of the two follow-ups, defined by the product library
// (library/alternative_steps.cpp), so this area includes none of its headers.
// Each does nothing while nobody is signed in and throws on failure.
namespace library_steps {
void file_alternative(dispatch::Ctx& ctx, std::string_view alt_id);
void mirror_price(dispatch::Ctx& ctx, std::string_view alt_id);
}  // namespace library_steps

}  // namespace mosk::alternatives
