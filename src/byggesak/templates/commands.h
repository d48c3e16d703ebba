#pragma once
// The permit-case template commands: byggesak_template_list, _get, _save,
// _delete and _apply.
#include <span>

#include "dispatch/command.h"

namespace mosk::byggesak::templates {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::byggesak::templates
