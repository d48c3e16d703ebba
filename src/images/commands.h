#pragma once
// The image store's commands: image_exists, image_get, image_import,
// image_import_from_data_url, file_read_as_base64, image_set_render_preference,
// image_render_info, image_request_cutout and image_cutout_for.
#include <span>

#include "dispatch/command.h"

namespace mosk::images {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::images
