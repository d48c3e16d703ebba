#pragma once
// Standard field bundles: for 21 built-in product categories a fixed,
// ordered list of field definitions that one command creates in the
// category's scope (with fixed ids "fd_<category>_<key>") and adds to a
// product. The catalogue is data (standard_bundles.tsv, embedded in the
// program) read once on first use.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "records/replies.h"

namespace mosk::field_bundles {

struct BundleEntry {
  std::string key;    // the definition's key as is, never made from the label
  std::string label;
  std::string type;
  std::string options;  // "{}" or a compact choices object
  std::optional<std::string> unit;
};

// The ordered entries of the category's bundle; empty for "other", custom
// category ids and any other text.
std::span<const BundleEntry> standard_bundle_for_category(std::string_view category);

// "fd_" + category + "_" + key.
std::string standard_field_id(std::string_view category, std::string_view key);

// Creates the bundle's missing definitions and adds every one to the
// product's fields (a field it carries keeps its place), then returns the
// product's field list. AppError Invalid "product not found: ID", then
// "category must be one of: <22 slugs>", before anything is written.
//
// A standard definition deleted earlier is brought back when its key is
// still free in its scope; an entry whose key a live definition of another
// id holds is left out, so the command always completes.
std::vector<records::ProductFieldMembership> add_standard_bundle(dispatch::Write& w, const std::string& product_id,
                                                                 const std::string& category);

}  // namespace mosk::field_bundles
