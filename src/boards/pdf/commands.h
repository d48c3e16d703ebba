#pragma once
// board_export_pdf: the calling window's page printed to a PDF file. Needs no
// project; every failure is a bare text.
#include <span>

#include "dispatch/command.h"

namespace mosk::board_pdf {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::board_pdf
