#pragma once
// The print preview's PDF commands: print_preview_render_pdf_bytes and
// print_preview_save_pdf. Need no project; every failure is a bare text.
#include <span>

#include "dispatch/command.h"

namespace mosk::print_preview {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::print_preview
