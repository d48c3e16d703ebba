#pragma once
// The project-template commands: templates_list, template_get, template_save,
// template_delete. Starting a project from a template is the project area's
// file_new_from_template.
#include <span>

#include "dispatch/command.h"

namespace mosk::templates {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::templates
