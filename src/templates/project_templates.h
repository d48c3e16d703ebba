#pragma once
// Project templates: named lists of placeholder products from which a new
// project file starts. The built-in "builtin:renovation" is made in memory;
// the user's live as files in the folder "templates" of the configuration
// folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "platform/shell.h"
#include "records/templates.h"

namespace mosk::templates {

using records::DocumentTemplateSummary;
using records::Template;

// A built-in template by its exact id, else the user's file (after the id
// check): AppError Invalid "template not found: ID" when it has none; Io /
// Json when it does not read.
Template get_template(const platform::Shell& shell, std::string_view id);
// The built-in templates, then the user's by name.
std::vector<DocumentTemplateSummary> list_templates(const platform::Shell& shell);
// The template as stored: a new UUID for an empty id, is_builtin false.
Template save_template(const platform::Shell& shell, Template t);
void delete_template(const platform::Shell& shell, std::string_view id);

// The template a new project starts from: none for "" and "none"; a
// "builtin:" id must name a built-in template (AppError Invalid "builtin
// template not found: ID"); any other id is the user's file after the id
// check, which must read (Io when missing or unreadable, Json when bad).
std::optional<Template> resolve_for_new_project(const platform::Shell& shell, std::string_view template_id);

// Fills a freshly seeded project with the template's products, in the
// caller's transaction and with its timestamp: per product (blank names
// skipped, positions counting every entry) its room's scheme ("Default",
// made and mapped into the active presentation when the room has none), its
// room's code and space, a reference code, the product and its scheme link,
// and a change row from source "template".
void apply_to_new_project(db::Connection& conn, const Template& t, const std::string& now);

}  // namespace mosk::templates
