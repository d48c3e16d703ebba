/*
 * Files alternatives and products of the open project into the library and links them back. A
 * filing gathers what it needs in one project read, commits the new asset with its images and
 * usage in one library write, then stamps the asset's id on the project row. If the stamp fails, a
 * second library write deletes the new rows, so a later try can start afresh. An item that already
 * has a stamp gets its usage row refreshed and nothing else. The backfill at the end runs the
 * product filing over the unstamped products, one by one, and counts the results.
 */
#include "library/catalog/filing.h"

#include <mutex>
#include <optional>
#include <vector>

#include "dispatch/pinned_write.h"
#include "error/app_error.h"
#include "fields/membership.h"
#include "json/record.h"
#include "library/catalog/catalog.h"
#include "library/user_library.h"
#include "records/filed.h"
#include "util/log.h"

namespace mosk::library::catalog {

namespace {

using dispatch::Write;
using records::FiledAlternativeData;
using records::FiledProductData;

// A project image on its way into the library.
struct ProjectImage {
  std::string hash, mime, bytes;
};

// The bytes are copied out of the statement, so the image can be written to the library after the
// project lock is released.
std::optional<ProjectImage> find_project_image(db::Connection& project, const std::string& hash) {
  auto st = project.prepare("SELECT mime, bytes FROM images WHERE hash = ?1");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  auto blob = st.get_blob(1);
  return ProjectImage{hash, st.get_text(0), std::string(blob.begin(), blob.end())};
}

// The throwing form, for product filing. Alternative filing goes through collect_image instead,
// because it still has to save the images found before the missing one.
ProjectImage read_project_image(db::Connection& project, const std::string& hash) {
  auto image = find_project_image(project, hash);
  if (!image) throw AppError::invalid("project image not found: " + hash);
  return std::move(*image);
}

// Inside the library write: an image already there stays as it is.
void copy_images_in(db::Connection& library, const std::vector<ProjectImage>& images, std::string_view now) {
  for (const auto& img : images) {
    auto st = library.prepare(
        "INSERT OR IGNORE INTO images (hash, mime, bytes, source_url, created_at) VALUES (?1, ?2, ?3, NULL, ?4)");
    st.bind(1, img.hash).bind(2, img.mime).bind_blob(3, img.bytes).bind(4, now);
    st.run();
  }
}

// None means either that the live row has no stamp or that there is no live row; callers that care
// must look again. The table name is joined into the SQL text, so it must be a constant from the
// code.
std::optional<std::string> stamp_of(db::Connection& project, std::string_view table, std::string_view id) {
  auto st = project.prepare("SELECT library_asset_id FROM " + std::string(table) +
                            " WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return st.get_opt_text(0);
}

// Takes the id from the caller, who also needs it for the link, the project stamp and the undo. It
// also fills the category column, which filed_assets::create leaves out.
void insert_asset(db::Connection& library, std::string_view id, std::string_view kind, std::string_view name,
                  const std::optional<std::string>& image_hash, std::string_view data,
                  const std::optional<std::string>& category, std::string_view now) {
  library.execute(
      "INSERT INTO filed_assets (id, kind, name, image_hash, data, category, source_note, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?7)",
      id, kind, name, image_hash, data, category, now);
}

// What filing reads of the project, in one hold of its lock.
struct AltFacts {
  // When set, the alternative is already filed and the fields for a new filing stay empty.
  std::optional<std::string> alt_stamp;
  std::string product_id;
  // When none, a product asset is minted along with the alternative's.
  std::optional<std::string> product_stamp;
  ProjectIdentity project;
  std::optional<std::string> room_label;
  // Only for a new filing:
  std::string name;
  // Becomes the asset's data as JSON text; its price and currency also make the first price row.
  FiledAlternativeData snapshot;
  // The image at position 0. It is stored as the asset's image_hash, and its bytes travel in
  // images.
  std::optional<std::string> hero_hash;
  std::string product_name;
  std::optional<std::string> product_category;
  std::optional<std::string> product_image;
  std::vector<ProjectImage> images;
  // The first image the project does not hold; the images before it are
  // still copied into the library, each image being copied on its own.
  std::optional<std::string> missing_image;
};

// The image joins `f.images`, or becomes the missing one; nothing after a
// missing image is read.
void collect_image(db::Connection& c, AltFacts& f, const std::string& hash) {
  if (f.missing_image) return;
  if (auto image = find_project_image(c, hash))
    f.images.push_back(std::move(*image));
  else
    f.missing_image = hash;
}

// None when the alternative is not live or the project has no identity; the caller then files
// nothing and raises no error. All reads share one hold of the project lock, so they describe one
// state of the project.
std::optional<AltFacts> read_alt_facts(db::Connection& c, const std::string& alt_id) {
  AltFacts f;
  {
    auto st = c.prepare("SELECT library_asset_id, product_id FROM alternatives WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, alt_id);
    if (!st.step()) return std::nullopt;
    f.alt_stamp = st.get_opt_text(0);
    f.product_id = st.get_text(1);
  }
  f.product_stamp = stamp_of(c, "products", f.product_id);
  auto project = read_identity(c);
  if (!project) return std::nullopt;
  f.project = std::move(*project);
  f.room_label = product_room_label(c, f.product_id);
  // A usage row needs just the facts read so far, so a filed alternative with a lost image still
  // gets its usage refreshed.
  if (f.alt_stamp) return f;

  {
    // The LEFT JOIN keeps an alternative without an image at position 0; its hash is then NULL and
    // no image is collected.
    auto st = c.prepare(
        "SELECT alternatives.name, manufacturer, model, unit_price, currency, qty, unit, notes,"
        " alternatives.source_url, alternative_images.hash FROM alternatives"
        " LEFT JOIN alternative_images ON alternative_images.alt_id = alternatives.id"
        " AND alternative_images.position = 0"
        " WHERE alternatives.id = ?1 AND alternatives.deleted_at IS NULL");
    st.bind(1, alt_id);
    if (!st.step()) throw AppError::invalid("alternative not found: " + alt_id);
    f.name = st.get_text(0);
    // The columns are selected in the order of the snapshot's fields, so a change to one needs the
    // same change to the other.
    f.snapshot = FiledAlternativeData{st.get_opt_text(1), st.get_opt_text(2), st.get_opt_double(3),
                                      st.get_text(4),     st.get_double(5),   st.get_opt_text(6),
                                      st.get_opt_text(7), st.get_opt_text(8)};
    f.hero_hash = st.get_opt_text(9);
  }
  // The hero image goes first. If it is missing, the product's image is not looked up; if just the
  // product's is missing, the hero is already in images and still reaches the library.
  if (f.hero_hash) collect_image(c, f, *f.hero_hash);
  // A product that already has an asset keeps it, so its name, category and image are not needed.
  if (!f.product_stamp) {
    auto st = c.prepare("SELECT name, category, image_hash FROM products WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, f.product_id);
    // Reached when the product row is gone or deleted: stamp_of gave none for it as well. Filing
    // stops here, before anything is written to the library.
    if (!st.step()) throw db::NoRowsError();
    f.product_name = st.get_text(0);
    f.product_category = st.get_opt_text(1);
    f.product_image = st.get_opt_text(2);
    st.reset();
    if (f.product_image) collect_image(c, f, *f.product_image);
  }
  return f;
}

// The project stamp, then on its failure the compensating delete of what the
// library write made. Rethrows the stamp's error. The stamp goes only into
// the project file the facts were read from (`project_path`): one opened
// meanwhile may hold rows of the same ids (a copy saved under another name)
// and is refused; with no project open by then the stamp fails as any
// project write does, with NoProjectOpen.
template <class Stamp, class Undo>
void stamp_or_undo(dispatch::Ctx& once, const std::string& project_path, Stamp&& stamp, Undo&& undo,
                   const std::string& critical, const std::string& undo_critical) {
  try {
    dispatch::write_at(once, project_path, stamp);
  } catch (const std::exception& e) {
    log_line("library", critical + error_text(e));
    try {
      // The library write has already committed, so it can't be rolled back; the undo is a new
      // write with its own deletes.
      library::write(once, undo);
    } catch (const std::exception& d) {
      // A failed undo is logged and swallowed, so that it does not take the place of the stamp's
      // error.
      log_line("library", undo_critical + error_text(d));
    }
    // The inner handler has ended by now, so this rethrows the error of the stamp and not that of
    // the undo.
    throw;
  }
}

// One filing at a time in the process, held for the whole filing and taken
// before either store's lock: two filings of one item must not both find it
// unfiled and each mint an asset. Process-wide like the settings file's
// lock: there is one library per process.
std::mutex& filing_mutex() {
  // Not recursive: both filing functions hold it until they return, so neither may call the other.
  static std::mutex m;
  return m;
}

// An item already filed: only its usage row in this project and room.
void touch_usage(dispatch::Ctx& once, const std::string& asset_id, const ProjectIdentity& project,
                 const std::optional<std::string>& room_label) {
  library::write(once, [&](Write& w) { upsert_asset_usage(w.conn, asset_id, project, room_label, w.now()); });
}

}  // namespace

// Runs project read, library write and project write in turn, each lock released before the next
// is taken. With the library closed it does nothing.
void file_alternative(dispatch::Ctx& ctx, const std::string& alt_id) {
  auto& lib = ctx.states.library;
  if (!is_open(lib)) return;
  std::lock_guard filing(filing_mutex());
  std::string project_path;
  auto facts = dispatch::read(ctx, [&](db::Connection& c) {
    // Taken in the same hold as the facts, so path and rows belong to the same file; stamp_or_undo
    // relies on that.
    project_path = ctx.states.app.value->path;
    return read_alt_facts(c, alt_id);
  });
  if (!facts) return;
  dispatch::Ctx once = at_one_time(ctx);
  if (facts->alt_stamp) return touch_usage(once, *facts->alt_stamp, facts->project, facts->room_label);
  // The images that were found are committed in a write of their own before the error is thrown,
  // so the throw does not lose them. No asset is made.
  if (facts->missing_image) {
    if (!facts->images.empty())
      library::write(once, [&](Write& w) { copy_images_in(w.conn, facts->images, w.now()); });
    throw AppError::invalid("project image not found: " + *facts->missing_image);
  }

  const std::string alt_asset = new_asset_id();
  // None when the product has an asset to reuse. The same value later decides whether a product
  // row is inserted, stamped and, on failure, deleted.
  const std::optional<std::string> minted = facts->product_stamp ? std::nullopt : std::optional(new_asset_id());
  const std::string alt_data = json::to_text(facts->snapshot);
  std::string product_data;
  // A product minted here has no template spec and an empty field list; file_product_template is
  // what fills those.
  if (minted) product_data = json::to_text(FiledProductData{std::nullopt, facts->product_category, std::nullopt, 1,
                                                            std::nullopt, std::nullopt, {}});
  library::write(once, [&](Write& w) {
    // Images go in before the assets, whose image_hash is a foreign key to them.
    copy_images_in(w.conn, facts->images, w.now());
    // The category goes on both new assets only when a product asset is
    // minted with them.
    const auto category = minted ? facts->product_category : std::nullopt;
    insert_asset(w.conn, alt_asset, "alternative", facts->name, facts->hero_hash, alt_data, category, w.now());
    if (minted)
      insert_asset(w.conn, *minted, "product", facts->product_name, facts->product_image, product_data, category,
                   w.now());
    // Comes after both inserts, as it names both assets. If the product was stamped asset_a, the
    // new alternative is linked to asset_a; otherwise to the product asset minted above.
    w.conn.execute("INSERT INTO library_product_alt (product_asset_id, alt_asset_id, position) VALUES (?1, ?2, 0)",
                   minted ? *minted : *facts->product_stamp, alt_asset);
    // Usage is recorded for the alternative's asset and not for the product's, even when that is
    // minted here.
    upsert_asset_usage(w.conn, alt_asset, facts->project, facts->room_label, w.now());
    // An alternative without a price gets no price row. The row is tied to this project and is not
    // a price for every project.
    if (facts->snapshot.unit_price)
      insert_project_price(w.conn, alt_asset, facts->project.id, *facts->snapshot.unit_price,
                           facts->snapshot.currency, w.now());
  });
  stamp_or_undo(
      once, project_path,
      [&](Write& w) {
        // Both stamps go into one project write. A reused product asset needs none, since the
        // product row already carries its id.
        if (minted)
          w.conn.execute("UPDATE products SET library_asset_id = ?1 WHERE id = ?2", *minted, facts->product_id);
        w.conn.execute("UPDATE alternatives SET library_asset_id = ?1 WHERE id = ?2", alt_asset, alt_id);
      },
      [&](Write& w) {
        // The rows that refer to the asset go first and the asset last. Copied images stay in the
        // library, where other assets may use the same hash.
        for (const char* sql : {"DELETE FROM asset_usage WHERE asset_id = ?1", "DELETE FROM asset_prices WHERE asset_id = ?1",
                                "DELETE FROM library_product_alt WHERE alt_asset_id = ?1",
                                "DELETE FROM filed_assets WHERE id = ?1"})
          w.conn.execute(sql, alt_asset);
        // Comes after the loop, which has removed the link that names this product asset. A reused
        // asset is left alone, as it was there before this filing.
        if (minted) w.conn.execute("DELETE FROM filed_assets WHERE id = ?1", *minted);
      },
      "CRITICAL: .mosk stamp failed after library commit for alt " + alt_id + " (alt_asset=" + alt_asset +
          ", product_asset=" + minted.value_or("<reused, not deleted>") +
          "); compensating by deleting the newly minted library asset(s): ",
      "CRITICAL: compensating delete FAILED after .mosk stamp failure for alt " + alt_id + " (alt_asset=" +
          alt_asset + "); library now holds an orphaned, unlinked asset with no .mosk backlink: ");
}

// Takes the same course as file_alternative, but files the product by itself: its alternatives are
// not filed, and no link or price row is made.
void file_product_template(dispatch::Ctx& ctx, const std::string& product_id) {
  auto& lib = ctx.states.library;
  if (!is_open(lib)) return;
  std::lock_guard filing(filing_mutex());
  struct Facts {
    // When set, the fields from name onwards stay empty and the filing ends in a usage refresh.
    std::optional<std::string> stamp;
    ProjectIdentity project;
    std::optional<std::string> room_label;
    std::string name;
    std::optional<std::string> category, image_hash;
    std::string data;
    std::vector<ProjectImage> images;
  };
  std::string project_path;
  auto facts = dispatch::read(ctx, [&](db::Connection& c) -> std::optional<Facts> {
    project_path = ctx.states.app.value->path;
    Facts f;
    f.stamp = stamp_of(c, "products", product_id);
    auto project = read_identity(c);
    if (!project) return std::nullopt;
    f.project = std::move(*project);
    f.room_label = product_room_label(c, product_id);
    if (f.stamp) return f;

    auto st = c.prepare(
        "SELECT name, category, image_hash, spec_json, room, target_width, target_height, target_dim_unit,"
        " demand_qty, demand_unit, waste_factor_pct, installation_pattern FROM products"
        " WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, product_id);
    // A deleted product is an error here, whereas file_alternative passes over a deleted
    // alternative in silence.
    if (!st.step()) throw AppError::invalid("product not found: " + product_id);
    f.name = st.get_text(0);
    f.category = st.get_opt_text(1);
    f.image_hash = st.get_opt_text(2);
    // Stays an empty object if the text does not parse, so each field then gets a null value and
    // the product is still filed.
    Json spec = Json::object();
    try {
      spec = json::parse(st.get_text(3));
    } catch (const std::exception&) {
      // Not JSON: read as the empty object.
    }
    // The category is kept twice, in this data and in the asset's own column. The spec values
    // follow the order of the SELECT from room onwards.
    FiledProductData data{std::nullopt, f.category, std::nullopt, 0, std::nullopt,
                          records::FiledProductTemplateSpec{st.get_opt_text(4), st.get_opt_double(5),
                                                            st.get_opt_double(6), st.get_text(7),
                                                            st.get_opt_double(8), st.get_opt_text(9),
                                                            st.get_double(10), st.get_opt_text(11)},
                          {}};
    st.reset();
    // Goal values are kept in spec_json under the field definition's id.
    for (const auto& m : field_defs::membership::list_product_fields(c, product_id)) {
      const auto& d = m.field_def;
      // A field without a goal value is kept with null. With fields f1 and f2 and the spec {"f1":
      // 30}, the template lists f1 with 30 and f2 with null.
      Json value = nullptr;
      // Text such as [1] or 5 parses but is not an object; the test keeps find away from it and
      // the values stay null.
      if (spec.is_object()) {
        auto it = spec.find(d.id);
        if (it != spec.end()) value = *it;
      }
      // The definition's id is not stored. The entry carries the scope, key, label and the rest of
      // the definition itself, so it can be read without the project.
      data.fields.push_back({d.scope, d.key, d.label, d.type, d.unit, d.options, d.goal_bearing, std::move(value)});
    }
    f.data = json::to_text(data);
    // A missing image throws here, before any library write, so unlike an alternative's filing
    // this one leaves nothing behind.
    if (f.image_hash) f.images.push_back(read_project_image(c, *f.image_hash));
    return f;
  });
  if (!facts) return;
  dispatch::Ctx once = at_one_time(ctx);
  if (facts->stamp) return touch_usage(once, *facts->stamp, facts->project, facts->room_label);
  const std::string asset = new_asset_id();
  library::write(once, [&](Write& w) {
    copy_images_in(w.conn, facts->images, w.now());
    insert_asset(w.conn, asset, "product", facts->name, facts->image_hash, facts->data, facts->category, w.now());
    upsert_asset_usage(w.conn, asset, facts->project, facts->room_label, w.now());
  });
  stamp_or_undo(
      once, project_path,
      [&](Write& w) { w.conn.execute("UPDATE products SET library_asset_id = ?1 WHERE id = ?2", asset, product_id); },
      [&](Write& w) {
        // This filing added no price or link rows, so usage and asset are all there is to delete
        // besides the images, which stay.
        w.conn.execute("DELETE FROM asset_usage WHERE asset_id = ?1", asset);
        w.conn.execute("DELETE FROM filed_assets WHERE id = ?1", asset);
      },
      "CRITICAL: .mosk stamp failed after library commit for product " + product_id + " (product_asset=" + asset +
          "); compensating by deleting the newly minted library asset: ",
      "CRITICAL: compensating delete FAILED after .mosk stamp failure for product " + product_id +
          " (product_asset=" + asset + "); library now holds an orphaned, unlinked asset with no .mosk backlink: ");
}

namespace {

// The product's link; none when unlinked, gone or unreadable.
std::optional<std::string> product_link(dispatch::Ctx& ctx, const std::string& id) {
  // A failed read counts as no link, so a lookup can't end the backfill halfway.
  try {
    return dispatch::read(ctx, [&](db::Connection& c) {
      return c.query_opt_text("SELECT library_asset_id FROM products WHERE id = ?1", id);
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// A closed library gives an empty report with library_open left unset by this code. Otherwise each
// listed product adds to exactly one of filed, skipped and failed, so the three sum to the number
// listed.
records::ProductsBackfillReport file_unfiled_products(dispatch::Ctx& ctx) {
  records::ProductsBackfillReport report;
  if (!is_open(ctx.states.library)) return report;
  report.library_open = true;
  // Stands outside the try below: if the list can't be read, the error goes to the caller and
  // there is no report.
  const auto ids = dispatch::read(ctx, [](db::Connection& c) {
    return db::query_rows(c, "SELECT id FROM products WHERE library_asset_id IS NULL AND deleted_at IS NULL",
                          db::text_at_0);
  });
  for (const std::string& id : ids) {
    // The list was read earlier and the lock is free between products, so another filing may have
    // stamped this one by now.
    const bool linked_before = product_link(ctx, id).has_value();
    try {
      file_product_template(ctx, id);
    } catch (const std::exception& e) {
      const std::string text = message_of(e);
      log_line("backfill", "product " + id + " failed to file: " + text);
      ++report.failed;
      report.errors.push_back({id, text});
      // One product's failure does not stop the rest.
      continue;
    }
    // Filing can return without an error and without having filed, so the link is compared before
    // and after. Of three products, one stamped since the list was read, one with a lost image and
    // one plain, the report shows skipped 1, failed 1 and filed 1.
    if (!linked_before && product_link(ctx, id)) {
      ++report.filed;
    } else {
      ++report.skipped;
    }
  }
  return report;
}

}  // namespace mosk::library::catalog
