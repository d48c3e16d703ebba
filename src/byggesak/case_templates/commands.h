#pragma once
// The permit-case template commands: byggesak_template_list, _get, _save,
// _delete and _apply.
#include <span>

#include "dispatch/command.h"

namespace mosk::byggesak::case_templates {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::byggesak::case_templates
