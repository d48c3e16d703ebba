#pragma once
// The user's product categories in the library: custom categories (ids
// "cat_" + a slug of the name, fixed at creation, soft-deleted, never handed
// out again) and the hidden flags of built-in ones (a row per built-in slug,
// origin 'built_in', made the first time the category is hidden or shown).
// The built-in categories themselves are categories.h's constants.
//
// Library operations take the library's write (library::write) or its
// connection; the project's half of a delete or merge takes the project's
// write (dispatch::write). A command runs the two one after the other,
// never under both locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::library::categories::product {

struct ProductCategory {
  std::string id;
  std::string name;
  std::string origin;
  int64_t position = 0;
  bool hidden = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ProductCategory&) const = default;
};
inline auto json_record(json::Tag<ProductCategory>) {
  using R = ProductCategory;
  return json::record<R>("ProductCategory",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("origin", &R::origin),
      json::field("position", &R::position),
      json::field("hidden", &R::hidden),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// The name lower-cased (full Unicode mapping), of which only ASCII letters
// and digits remain, each run of other characters between two of them one
// "_"; "category" when nothing remains. "Glass & Glazing!!" -> "glass_glazing".
std::string slugify(std::string_view name);

// "cat_" + slug, or "cat_" + slug + "_N" for the first N from 2 that no row
// has (deleted rows and hidden flags included). A failing lookup counts as
// a free id.
std::string unique_custom_id(db::Connection& conn, std::string_view slug);

// The live custom categories by position, then creation.
std::vector<ProductCategory> list_custom(db::Connection& conn);
// The slugs of the hidden built-in categories, in no defined order.
std::vector<std::string> hidden_builtins(db::Connection& conn);

// A new custom category named `name` (trimmed, not empty) after every live
// row; returns it as stored.
ProductCategory create(dispatch::Write& w, const std::string& name);
// Renames the live custom category `id`; AppError Invalid "custom category
// not found: ID" when there is none (built-in slugs and hidden flags never
// match).
ProductCategory rename(dispatch::Write& w, const std::string& id, const std::string& name);
// Soft-deletes the live custom category `id`; the same not-found error.
void delete_custom(dispatch::Write& w, const std::string& id);
// Soft-deletes `id` when it is a live custom category; anything else is no error.
void retire_merged_source(dispatch::Write& w, const std::string& id);

// AppError Invalid "not a built-in category: ID" unless `id` is exactly a
// built-in slug.
void require_builtin_slug(std::string_view id);
// Records whether the built-in category `slug` is hidden.
void set_builtin_hidden(dispatch::Write& w, const std::string& slug, bool hidden);

// The project's half of a delete (`into` none: products lose the category,
// its field definitions move to "core") or a merge (products and field
// definitions move to `into`, which must be a category id: AppError Invalid
// "category must be one of: ..." otherwise). Logs nothing; returns the
// number of products changed.
int64_t reassign_in_project(dispatch::Write& w, const std::string& from, const std::optional<std::string>& into);

}  // namespace mosk::library::categories::product

// Read and written once, in library/categories/product.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::library::categories::product::ProductCategory)
