#pragma once
// The document commands (documents_create_for_slot, documents_get_for_slot,
// documents_rename, documents_set_numbering, documents_update_content,
// documents_delete) and the document-template commands
// (document_templates_list, _get, _save, _delete).
#include <span>

#include "dispatch/command.h"

namespace mosk::documents {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::documents
