#pragma once
// The account commands: auth_sign_in_start, auth_exchange_code,
// auth_refresh_profile, auth_status, auth_first_launch_get,
// auth_display_name_state, auth_skip_display_name, auth_set_display_name,
// auth_sign_out, auth_delete_account; and the paired browsers'
// clipper_paired_list, clipper_unpair. They need no open project and fail
// with plain texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::auth {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::auth
