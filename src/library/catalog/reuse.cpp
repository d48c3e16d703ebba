#include "library/catalog/reuse.h"

#include <exception>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "dispatch/pinned_write.h"
#include "alternatives/media/gallery.h"
#include "alternatives/alternatives.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "images/codec.h"
#include "images/store.h"
#include "json/record.h"
#include "library/catalog/catalog.h"
#include "categories/product_categories.h"
#include "library/user_library.h"
#include "products/field_update.h"
#include "products/products.h"
#include "records/filed.h"
#include "util/debug_text.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::library::catalog {

namespace {

using dispatch::Write;
using records::FiledAlternativeData;

// A catalogue alternative as a reuse needs it; the name trimmed, not blank.
struct AltMaster {
  std::string id, name;
  FiledAlternativeData snapshot;
  std::optional<std::string> image_hash;
  // A child of a product master that could not be read (dismissed, missing,
  // of another kind, an unreadable snapshot): the product reuse fails with
  // it when it reaches that child, after the product exists, so it rolls
  // back and logs as any later failure does.
  std::exception_ptr unreadable;
};

// A library image by hash, read under the library lock and measured outside
// any lock.
struct LibraryImage {
  bool present = false;
  std::string mime, bytes;
  std::optional<images::Dimensions> size;
  std::string decode_error;
};
using LibraryImages = std::map<std::string, LibraryImage>;

struct AssetRow {
  std::string kind, name;
  std::optional<std::string> category, image_hash;
  std::string data;
  bool dismissed = false;
};

std::optional<AssetRow> asset_row(db::Connection& c, const std::string& id) {
  auto st = c.prepare(
      "SELECT kind, name, category, image_hash, data, dismissed_at IS NOT NULL FROM filed_assets WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return AssetRow{st.get_text(0), st.get_text(1), st.get_opt_text(2), st.get_opt_text(3), st.get_text(4),
                  st.get_int(5) != 0};
}

AppError not_found(const std::string& id) { return AppError::invalid("catalog asset not found: " + id); }
AppError wrong_kind(const std::string& id, const std::string& kind, std::string_view what) {
  return AppError::invalid("asset " + id + " is a '" + kind + "' catalog asset, not " + std::string(what));
}

AppError empty_alternative_name() { return AppError::invalid("alternative name cannot be empty"); }

// A dismissed entry is not found, as a master and as a product master's
// child alike. A child's blank name is refused once its product exists (the
// product reuse then rolls back), a master's at once.
AltMaster read_alternative_master(db::Connection& c, const std::string& id, bool as_child) {
  auto row = asset_row(c, id);
  if (!row || row->dismissed) throw not_found(id);
  if (row->kind != "alternative") throw wrong_kind(id, row->kind, "an alternative");
  AltMaster m{id, std::string(trim(row->name)), json::read_text<FiledAlternativeData>(row->data), row->image_hash,
              nullptr};
  if (m.name.empty() && !as_child) throw empty_alternative_name();
  return m;
}

void read_images(db::Connection& c, LibraryImages& images) {
  for (auto& [hash, img] : images) {
    auto st = c.prepare("SELECT mime, bytes FROM images WHERE hash = ?1");
    st.bind(1, hash);
    if (!st.step()) continue;
    img.present = true;
    img.mime = st.get_text(0);
    auto blob = st.get_blob(1);
    img.bytes.assign(blob.begin(), blob.end());
  }
}

void measure(LibraryImages& images) {
  for (auto& [hash, img] : images) {
    if (!img.present) continue;
    try {
      img.size = images::read_dimensions(std::span(reinterpret_cast<const uint8_t*>(img.bytes.data()), img.bytes.size()));
    } catch (const images::ImageError& e) {
      img.decode_error = e.what();
    }
  }
}

// Inside the project write: whether the picture is in the project now. One
// the project has is kept without the library; one the library lacks fails
// the reuse; one that does not decode is left off.
bool carry_image(Write& w, LibraryImages& images, const std::string& hash) {
  if (images::image_exists(w.conn, hash)) return true;
  const auto& img = images[hash];
  if (!img.present) throw AppError::invalid("library image not found: " + hash);
  if (!img.size) {
    log_line("library", "reuse: cannot decode library image " + hash +
                            ", skipping image for this reuse (row will have no image): " + img.decode_error);
    return false;
  }
  images::insert_image(w.conn, images::NewImage{hash, img.mime, img.bytes, img.size->width, img.size->height, w.now()});
  return true;
}

// The new alternative takes the snapshot's values (absent ones as NULL, its
// currency over the project's default), its image and, when the project's
// identity can be read (`linked`), the entry's stamp: without an identity
// the filing step links nothing, as it records no usage either.
void prefill_and_stamp(Write& w, const std::string& alt_id, const AltMaster& m, LibraryImages& images, bool linked) {
  const auto& s = m.snapshot;
  const std::optional<std::string> stamp = linked ? std::optional(m.id) : std::nullopt;
  w.conn.execute(
      "UPDATE alternatives SET manufacturer = ?1, model = ?2, unit_price = ?3, currency = ?4, qty = ?5, unit = ?6,"
      " notes = ?7, source_url = ?8, library_asset_id = ?9, updated_at = ?10 WHERE id = ?11",
      s.manufacturer, s.model, s.unit_price, s.currency, s.qty, s.unit, s.notes, s.source_url, stamp, w.now(), alt_id);
  if (m.image_hash && carry_image(w, images, *m.image_hash))
    alt_metadata::insert_alt_image(w.conn, alt_id, *m.image_hash, 0, std::nullopt, w.now());
}

// The master's category as the project may hold it: a controlled value as it
// is, a built-in slug in other letter case corrected, anything else none.
std::optional<std::string> controlled_category(const std::optional<std::string>& category) {
  if (!category || product_categories::is_valid_category_id(*category)) return category;
  auto ascii_lower = [](std::string_view s) {
    std::string out(s);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  };
  const std::string lower = ascii_lower(*category);
  for (std::string_view slug : product_categories::kBuiltinSlugs) {
    if (lower == slug) {
      log_line("library", "reuse: master category " + debug_quote(*category) +
                              " is a case mismatch for the controlled value " + debug_quote(slug) +
                              " - corrected on write");
      return std::string(slug);
    }
  }
  log_line("library", "reuse: master category " + debug_quote(*category) +
                          " is not a controlled value - reusing as Uncategorised rather than blocking the reuse");
  return std::nullopt;
}

// The template's settings through the product's own per-field update, in
// the order that lets each check see the unit before its values.
void apply_template(Write& w, const std::string& product_id, const records::FiledProductTemplateSpec& t) {
  auto set = [&](std::string_view field, const Json& value) {
    products::field_update::update_product_field(w, product_id, field, value);
  };
  if (t.room) set("room", *t.room);
  set("target_dim_unit", t.target_dim_unit);
  if (t.target_width) set("target_width", *t.target_width);
  if (t.target_height) set("target_height", *t.target_height);
  if (t.demand_unit) set("demand_unit", *t.demand_unit);
  if (t.demand_qty) set("demand_qty", *t.demand_qty);
  set("waste_factor_pct", t.waste_factor_pct);
  if (t.installation_pattern) set("installation_pattern", *t.installation_pattern);
}

// What the project write made, for the library's rows that follow.
struct Placed {
  std::optional<ProjectIdentity> project;
  std::optional<std::string> room_label;
};

// The entries' usage in this project and room, and a first price for this
// project from each snapshot that has one. A sign-out meanwhile skips them.
// A failure otherwise is returned with its text.
struct LinkFailure {
  std::exception_ptr error;
  std::string text;
  explicit operator bool() const { return error != nullptr; }
};
LinkFailure record_links(dispatch::Ctx& once, const std::vector<AltMaster>& alts, const Placed& placed) {
  if (!placed.project || alts.empty()) return {};
  try {
    library::write(once, [&](Write& w) {
      for (const auto& a : alts) {
        upsert_asset_usage(w.conn, a.id, *placed.project, placed.room_label, w.now());
        if (a.snapshot.unit_price && !project_price_exists(w.conn, a.id, placed.project->id))
          insert_project_price(w.conn, a.id, placed.project->id, *a.snapshot.unit_price, a.snapshot.currency,
                               w.now());
      }
    });
  } catch (const std::exception& e) {
    if (is_no_project_open(e)) return {};
    return LinkFailure{std::current_exception(), error_text(e)};
  }
  return {};
}

// The project's identity, or none when it cannot be read for any reason:
// the reuse then links and records nothing in the library, and goes on.
std::optional<ProjectIdentity> identity_if_readable(db::Connection& project) {
  try {
    return read_identity(project);
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}

// Hard-deletes the row the reuse made (an alternative goes with its
// product through the schema's cascade).
void delete_created(dispatch::Ctx& once, const std::string& project_path, const std::string& table,
                    const std::string& id, const std::string& critical) {
  try {
    // Only in the file the row was made in; with none open by then, the
    // delete fails with NoProjectOpen as any project step does.
    dispatch::write_at(
        once, project_path, [&](Write& w) { w.conn.execute("DELETE FROM " + table + " WHERE id = ?1", id); });
  } catch (const std::exception& e) {
    log_line("library", critical + error_text(e));
  }
}

}  // namespace

records::Product reuse_product(dispatch::Ctx& ctx, const std::string& master_id) {
  struct Master {
    std::string name;
    std::optional<std::string> category, image_hash;
    std::optional<records::FiledProductTemplateSpec> spec;
    std::vector<AltMaster> children;
  };
  LibraryImages images;
  Master m = with_user_library(ctx.states.library, [&](db::Connection& c) {
    auto row = asset_row(c, master_id);
    if (!row || row->dismissed) throw not_found(master_id);
    if (row->kind != "product") throw wrong_kind(master_id, row->kind, "a product");
    Master out{row->name, row->category, row->image_hash, records::reusable_template_spec(row->data), {}};
    auto ids = db::query_rows(
        c, "SELECT alt_asset_id FROM library_product_alt WHERE product_asset_id = ?1 ORDER BY position, rowid",
        [](const db::Statement& st) { return st.get_text(0); }, master_id);
    for (const auto& id : ids) {
      try {
        out.children.push_back(read_alternative_master(c, id, true));
      } catch (const std::exception&) {
        AltMaster failed;
        failed.id = id;
        failed.unreadable = std::current_exception();
        out.children.push_back(std::move(failed));
        break;  // the reuse ends at this child
      }
    }
    if (out.image_hash) images[*out.image_hash];
    for (const auto& child : out.children)
      if (child.image_hash) images[*child.image_hash];
    read_images(c, images);
    return out;
  });
  measure(images);
  const std::string name = rules::require_name(m.name, "product name cannot be empty");

  dispatch::Ctx once = at_one_time(ctx);
  struct Made {
    records::Product product;
    Placed placed;
    std::string project_path;
  };
  const auto assembly_failed = [](const std::string& id, const std::string& error) {
    log_line("library", "reuse: product assembly failed for new product " + id +
                            ", rolling back the create (cascades to any alts already created under it): " + error);
  };
  Made made = dispatch::write(once, [&](Write& w) {
    // The product first: without a project nothing below runs or logs.
    auto product = products::create_product(w, name, m.image_hash, std::nullopt);
    const auto category = controlled_category(m.category);
    const std::optional<ProjectIdentity> identity = identity_if_readable(w.conn);
    try {
      // A picture that does not decode leaves the product without one.
      const bool image_kept = !m.image_hash || carry_image(w, images, *m.image_hash);
      w.conn.execute(image_kept ? "UPDATE products SET category = ?1, library_asset_id = ?2, updated_at = ?3 WHERE id = ?4"
                                : "UPDATE products SET category = ?1, library_asset_id = ?2, image_hash = NULL,"
                                  " updated_at = ?3 WHERE id = ?4",
                     category, master_id, w.now(), product.id);
      if (m.spec) apply_template(w, product.id, *m.spec);
      for (const auto& child : m.children) {
        if (child.unreadable) std::rethrow_exception(child.unreadable);
        if (child.name.empty()) throw empty_alternative_name();
        prefill_and_stamp(w, alternatives::create_alternative(w, product.id, child.name).id, child, images,
                          identity.has_value());
      }
      return Made{products::get_product(w.conn, product.id), Placed{identity, product_room_label(w.conn, product.id)},
                  ctx.states.app.value->path};
    } catch (const std::exception& e) {
      // Logged before the transaction's rollback takes the product away.
      assembly_failed(product.id, error_text(e));
      throw;
    }
  });
  if (auto failure = record_links(once, m.children, made.placed)) {
    const std::string& id = made.product.id;
    assembly_failed(id, failure.text);
    delete_created(once, made.project_path, "products", id,
                   "CRITICAL: cleanup delete FAILED after reuse failure for product " + id +
                       "; an orphaned, half-filled .mosk row (and possibly some alts) may remain: ");
    std::rethrow_exception(failure.error);
  }
  return made.product;
}

records::Alternative reuse_alternative(dispatch::Ctx& ctx, const std::string& master_id,
                                       const std::string& target_product_id) {
  LibraryImages images;
  AltMaster m = with_user_library(ctx.states.library, [&](db::Connection& c) {
    AltMaster out = read_alternative_master(c, master_id, false);
    if (out.image_hash) images[*out.image_hash];
    read_images(c, images);
    return out;
  });
  measure(images);

  dispatch::Ctx once = at_one_time(ctx);
  struct Made {
    records::Alternative alt;
    Placed placed;
    std::string project_path;
  };
  const auto prefill_failed = [](const std::string& id, const std::string& error) {
    log_line("library", "reuse: pre-fill/link failed for new alt " + id + ", rolling back the create: " + error);
  };
  Made made = dispatch::write(once, [&](Write& w) {
    const std::string id = alternatives::create_alternative(w, target_product_id, m.name).id;
    const std::optional<ProjectIdentity> identity = identity_if_readable(w.conn);
    try {
      prefill_and_stamp(w, id, m, images, identity.has_value());
    } catch (const std::exception& e) {
      // Logged before the transaction's rollback takes the alternative away.
      prefill_failed(id, error_text(e));
      throw;
    }
    for (auto& alt : alternatives::list_for_product(w.conn, target_product_id))
      if (alt.id == id)
        return Made{std::move(alt), Placed{identity, product_room_label(w.conn, target_product_id)},
                    ctx.states.app.value->path};
    throw AppError::invalid("alternative not found after reuse: " + id);
  });
  if (auto failure = record_links(once, {m}, made.placed)) {
    const std::string& id = made.alt.id;
    prefill_failed(id, failure.text);
    delete_created(once, made.project_path, "alternatives", id,
                   "CRITICAL: cleanup delete FAILED after reuse failure for alt " + id +
                       "; an orphaned, half-filled .mosk row may remain: ");
    std::rethrow_exception(failure.error);
  }
  return made.alt;
}

}  // namespace mosk::library::catalog
