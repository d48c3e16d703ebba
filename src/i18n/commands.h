#pragma once
// set_language: the interface language kept in "lang.txt". Failures are
// bare texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::i18n {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::i18n
