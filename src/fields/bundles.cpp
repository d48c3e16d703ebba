/*
 * Adds a category's ready-made set of fields to a product. The sets come from a table embedded in
 * the program, parsed on first use and then kept for the life of the process. add_standard_bundle
 * checks its arguments, makes the definitions live under fixed ids, and then links the live ones
 * to the product. Because the ids are derived from category and key, a repeated call finds the
 * earlier definitions instead of making new ones.
 */
#include "fields/bundles.h"

#include <map>
#include <stdexcept>

#include "error/app_error.h"
#include "fields/field_defs.h"
#include "fields/membership.h"
#include "json/writer.h"
#include "library/categories.h"
#include "tasks/checks.h"

// Declared outside the namespace below, so its definition must be in the global namespace too.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_field_bundles();

namespace mosk::field_bundles {

namespace {

using Catalogue = std::map<std::string, std::vector<BundleEntry>, std::less<>>;

// Empty parts are kept, so "a||b" gives three parts and an empty text gives one. The parts point
// into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "id=Label|id=Label" as {"choices":[{"id":"id","label":"Label"},...]}.
std::string choices_options(std::string_view list) {
  json::Writer w;
  w.begin_object();
  w.key("choices");
  w.begin_array();
  for (auto choice : split(list, '|')) {
    // Only the first '=' separates, so "x=A=B" has the id "x" and the label "A=B". An empty list
    // yields one empty choice and throws.
    const size_t eq = choice.find('=');
    if (eq == std::string_view::npos) throw std::logic_error("standard bundles: bad choice " + std::string(choice));
    w.element();
    w.begin_object();
    w.key("id");
    w.string_value(choice.substr(0, eq));
    w.key("label");
    w.string_value(choice.substr(eq + 1));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

// The catalogue's text is part of the program, so a malformed line is a
// build fault: it throws logic_error, which the catalogue test catches.
Catalogue parse_catalogue(std::string_view text) {
  Catalogue bundles;
  std::map<std::string, std::string, std::less<>> choice_lists;
  for (auto line : split(text, '\n')) {
    if (line.empty() || line.front() == '#') continue;
    const auto f = split(line, '\t');
    if (f.size() == 3 && f[0] == "choices") {
      // A list must stand above the lines that use it, since names are looked up while reading. If
      // a name comes twice, the first list stays.
      choice_lists.emplace(std::string(f[1]), choices_options(f[2]));
      continue;
    }
    // The first column is the category, the fourth the unit and the sixth the name of a choice
    // list, with "-" for no unit or no list.
    if (f.size() != 6) throw std::logic_error("standard bundles: bad line " + std::string(line));
    BundleEntry entry{std::string(f[1]), std::string(f[4]), std::string(f[2]), "{}", std::nullopt};
    if (f[3] != "-") entry.unit = std::string(f[3]);
    if (f[5] != "-") {
      auto list = choice_lists.find(f[5]);
      if (list == choice_lists.end()) throw std::logic_error("standard bundles: no choices " + std::string(f[5]));
      entry.options = list->second;
    }
    // Entries keep the order of their lines within a category.
    bundles[std::string(f[0])].push_back(std::move(entry));
  }
  return bundles;
}

const Catalogue& catalogue() {
  // Initialised once, even with several threads calling. If parsing throws, nothing is stored and
  // the next call tries again.
  static const Catalogue bundles = [] {
    for (const auto& [name, text] : embedded_field_bundles()) {
      if (name == "standard_bundles.tsv") return parse_catalogue(text);
    }
    throw std::logic_error("standard bundles: catalogue not embedded");
  }();
  return bundles;
}

// Makes the entry's standard definition live, if it can: inserted when its
// id is unknown and its key free; brought back when it was deleted and its
// key is still free. False when the id names no live definition afterwards
// (another definition of the scope holds the key).
bool ensure_definition(dispatch::Write& w, std::string_view category, const BundleEntry& entry,
                       const std::string& id) {
  w.conn.execute(
      "INSERT OR IGNORE INTO field_defs (id, scope, key, label, type, unit, options, goal_bearing, position,"
      " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, ?8, ?8)",
      id, category, entry.key, entry.label, entry.type, entry.unit, entry.options, w.now());
  // Touches deleted rows only, so a definition that is already live keeps its label, options and
  // times.
  w.conn.execute(
      "UPDATE field_defs SET deleted_at = NULL, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NOT NULL"
      " AND NOT EXISTS (SELECT 1 FROM field_defs other WHERE other.scope = field_defs.scope"
      " AND other.key = field_defs.key AND other.deleted_at IS NULL)",
      w.now(), id);
  // Neither statement above reports a conflict, so this query decides. If another definition holds
  // the key, the insert is ignored, the update matches nothing and the result is false.
  return tasks::row_exists(w.conn, "SELECT 1 FROM field_defs WHERE id = ?1 AND deleted_at IS NULL", id);
}

}  // namespace

std::span<const BundleEntry> standard_bundle_for_category(std::string_view category) {
  const auto& bundles = catalogue();
  auto it = bundles.find(category);
  // A category without lines gives an empty span, not an error. Other spans point into the static
  // catalogue and stay valid.
  if (it == bundles.end()) return {};
  return it->second;
}

std::string standard_field_id(std::string_view category, std::string_view key) {
  // Category "a" and key "b" give "fd_a_b". Stored rows are found again by this id, so changing
  // the form would cut them off from their entries.
  return "fd_" + std::string(category) + "_" + std::string(key);
}

std::vector<records::ProductFieldMembership> add_standard_bundle(dispatch::Write& w, const std::string& product_id,
                                                                 const std::string& category) {
  // Both checks come before the first write, so a bad product or category changes no definition.
  field_defs::membership::require_product(w.conn, product_id);
  product_categories::require_category_id(category);
  const auto bundle = standard_bundle_for_category(category);
  std::vector<std::string> live_ids;
  for (const auto& entry : bundle) {
    std::string id = standard_field_id(category, entry.key);
    // An entry whose key is held by another definition is left out, and the rest of the bundle is
    // still added.
    if (ensure_definition(w, category, entry, id)) live_ids.push_back(std::move(id));
  }
  for (const auto& id : live_ids) field_defs::membership::add_product_field(w, product_id, id);
  return field_defs::membership::list_product_fields(w.conn, product_id);
}

}  // namespace mosk::field_bundles
