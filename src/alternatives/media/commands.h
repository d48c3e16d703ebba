#pragma once
// The gallery, document and clip commands of alternatives: alt_images_list,
// alt_image_add, alt_image_attach, alt_image_detach, alt_image_set_main,
// alt_attach_pdfs_from_urls, alt_documents_list, alt_document_detach,
// attachment_get, alt_clip_metadata_get, alt_clip_metadata_set,
// alt_spec_json_set.
#include <span>

#include "dispatch/command.h"

namespace mosk::alt_metadata {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::alt_metadata
