/*
 * Works across two databases: the user's library, with the master assets, price ledger and usage
 * rows, and the open project, whose products and alternatives point back through library_asset_id.
 * An edit commits to the library first and is then mirrored to the project. As these are separate
 * commits, a failed mirror leaves a text edit standing but makes a price edit delete its new
 * ledger row. mirror_alternative_price runs the other way, from project to ledger. list_catalog
 * only reads and joins its rows in memory.
 */
#include "library/catalog/catalog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "dispatch/pinned_write.h"
#include "error/app_error.h"
#include "json/record.h"
#include "categories/product_categories.h"
#include "library/user_library.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::library::catalog {

namespace {

using dispatch::Write;
using library::catalog::CatalogAlternativeUsage;
using library::catalog::CatalogProductUsage;
using library::catalog::CatalogUsedIn;
using records::FiledAlternativeData;
using records::FiledProductData;

// SQLite's NOCASE: ASCII letters folded, every other byte as it is.
int nocase_compare(std::string_view a, std::string_view b) {
  // The shared length is compared first, and then the shorter text goes first: "Door" and "door"
  // give 0, while "door" comes before "Doors".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Taking an unsigned char makes bytes above 127 order as 128 to 255; a signed char would put
    // them before the ASCII letters.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const int ca = fold(a[i]), cb = fold(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// "project_name COLLATE NOCASE, room_label": a missing label first.
bool usage_before(const CatalogUsedIn& a, const CatalogUsedIn& b) {
  if (int c = nocase_compare(a.project_name, b.project_name)) return c < 0;
  // Entered with unequal labels only: a missing label in a puts a first, a missing label in b puts
  // a last, and two present labels compare byte by byte.
  if (a.room_label != b.room_label) return !a.room_label || (b.room_label && *a.room_label < *b.room_label);
  // Separates names that differ only in case and projects that share a name, so that equal entries
  // end up side by side for the std::unique in list_catalog.
  return std::tie(a.project_name, a.project_id) < std::tie(b.project_name, b.project_id);
}

// `data` is the unparsed JSON snapshot; `kind` decides whether it is read as product or
// alternative data.
struct MasterRef {
  std::string kind;
  std::string data;
};

// An unknown id and a dismissed asset both give nullopt, and the edits turn either into
// asset_not_found.
std::optional<MasterRef> live_asset(db::Connection& c, std::string_view asset_id) {
  auto st = c.prepare("SELECT kind, data FROM filed_assets WHERE id = ?1 AND dismissed_at IS NULL");
  st.bind(1, asset_id);
  if (!st.step()) return std::nullopt;
  return MasterRef{st.get_text(0), st.get_text(1)};
}

AppError asset_not_found(std::string_view asset_id) {
  return AppError::invalid("catalog asset not found: " + std::string(asset_id));
}

// The catalogue's text fields; `column` is where the mirror writes, for the
// asset kinds that have one.
struct TextField {
  std::string_view name;
  bool alternative_only;
  bool mirrors_on_product;
};
// These names also become column names in the mirror's SQL, so a new entry must exist as a column
// in the project table it is mirrored to.
constexpr std::array<TextField, 6> kTextFields = {{
    {"name", false, true},
    {"category", false, true},
    {"manufacturer", true, false},
    {"model", true, false},
    {"notes", true, false},
    {"unit", true, false},
}};

// The pointer leads into the constant table and stays valid; null means the name is not an
// editable text field.
const TextField* find_text_field(std::string_view name) {
  for (const auto& f : kTextFields)
    if (f.name == name) return &f;
  return nullptr;
}

// The last branch takes whatever name is left as the unit, so a caller must pass only one of the
// four snapshot fields. A missing value clears the member.
void set_snapshot_member(FiledAlternativeData& data, std::string_view field, const std::optional<std::string>& v) {
  if (field == "manufacturer") data.manufacturer = v;
  else if (field == "model") data.model = v;
  else if (field == "notes") data.notes = v;
  else data.unit = v;
}

// The master's side of a text edit, in the caller's library write: every
// read (and the snapshot's parse) before the first change. Returns the kind.
std::string apply_master_text_field(Write& w, const std::string& asset_id, const TextField& field,
                                    const std::optional<std::string>& value) {
  auto asset = live_asset(w.conn, asset_id);
  if (!asset) throw asset_not_found(asset_id);
  // The name is bound as given, since update_text_field has already refused a missing or empty
  // one.
  if (field.name == "name") {
    w.conn.execute("UPDATE filed_assets SET name = ?1, updated_at = ?2 WHERE id = ?3", value, w.now(), asset_id);
  } else if (field.name == "category") {
    // A product holds its category both in the column and in the JSON snapshot, and one UPDATE
    // sets the two together so that they cannot drift apart. Another kind has only the column
    // changed.
    if (asset->kind == "product") {
      auto data = json::read_text<FiledProductData>(asset->data);
      data.category = value;
      w.conn.execute("UPDATE filed_assets SET category = ?1, data = ?2, updated_at = ?3 WHERE id = ?4", value,
                     json::to_text(data), w.now(), asset_id);
    } else {
      w.conn.execute("UPDATE filed_assets SET category = ?1, updated_at = ?2 WHERE id = ?3", value, w.now(),
                     asset_id);
    }
  } else {
    if (asset->kind != "alternative")
      throw AppError::invalid("field '" + std::string(field.name) + "' only applies to an alternative catalog asset");
    // One member changes and the whole record is written back, so the snapshot's other values are
    // carried over from this read.
    auto data = json::read_text<FiledAlternativeData>(asset->data);
    set_snapshot_member(data, field.name, value);
    w.conn.execute("UPDATE filed_assets SET data = ?1, updated_at = ?2 WHERE id = ?3", json::to_text(data), w.now(),
                   asset_id);
  }
  return asset->kind;
}

// The project's side: one UPDATE of the live rows stamped with the asset.
// The column is the field's own name from the closed list, never the input.
void mirror_field_to_project(Write& w, std::string_view kind, const std::string& asset_id, const TextField& field,
                             const std::optional<std::string>& value) {
  // An alternative mirrors its text fields except category, a product only name and category. A
  // category edit on an alternative therefore returns without touching the project.
  std::string_view table;
  if (kind == "alternative" && field.name != "category") table = "alternatives";
  else if (kind == "product" && field.mirrors_on_product) table = "products";
  else return;
  // A name is never NULL in the project.
  const std::optional<std::string> bound = field.name == "name" ? value.value_or("") : value;
  w.conn.execute("UPDATE " + std::string(table) + " SET " + std::string(field.name) +
                     " = ?1, updated_at = ?2 WHERE library_asset_id = ?3 AND deleted_at IS NULL",
                 bound, w.now(), asset_id);
}

}  // namespace

// An exception that app_error_from cannot turn into an AppError counts as false, so callers may
// pass whatever they caught.
bool is_no_project_open(const std::exception& e) {
  auto app = app_error_from(e);
  return app && app->kind() == AppError::Kind::NoProjectOpen;
}

std::string error_text(const std::exception& e) { return message_of(e); }

// Renders a price for log lines so that a missing value, a whole number and a fraction stay
// distinct: "None", "Some(150.0)", "Some(12.5)".
std::string debug_price(const std::optional<double>& value) {
  if (!value) return "None";
  const double v = *value;
  std::string out = "Some(";
  // Zero is handled apart from the digit logic. Since -0.0 == 0 holds, only signbit can tell the
  // two zeros apart.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
  } else {
    // The digits read as 0.DIGITS times ten to the exponent: 12.5 is "125" with exponent 2.
    const auto sd = shortest_digits(v);
    const int n = static_cast<int>(sd.digits.size());
    if (sd.negative) out += '-';
    const double mag = std::fabs(v);
    // The exponent form puts one digit before the point, hence the minus one: 1.5e16 has digits
    // "15" and exponent 17, giving "1.5e16".
    if (mag >= 1e16 || mag < 1e-4) {
      out += sd.digits.substr(0, 1);
      if (n > 1) out += "." + sd.digits.substr(1);
      out += "e" + std::to_string(sd.exponent - 1);
    } else if (sd.exponent <= 0) {
      // 0.05 has digits "5" and exponent -1, so one zero goes between the point and the digit.
      out += "0." + std::string(-sd.exponent, '0') + sd.digits;
    } else if (n <= sd.exponent) {
      // 150 has digits "15" and exponent 3, so one zero is appended before the ".0".
      out += sd.digits + std::string(sd.exponent - n, '0') + ".0";
    } else {
      // The point falls inside the digits: "125" with exponent 2 splits into "12" and "5".
      out += sd.digits.substr(0, sd.exponent) + "." + sd.digits.substr(sd.exponent);
    }
  }
  return out + ")";
}

// nullopt means there is no live project row; a database error still throws, unlike in
// project_identity.
std::optional<ProjectIdentity> read_identity(db::Connection& project) {
  auto st = project.prepare("SELECT id, name FROM project WHERE deleted_at IS NULL LIMIT 1");
  if (!st.step()) return std::nullopt;
  return ProjectIdentity{st.get_text(0), st.get_text(1)};
}

// For callers that can do without a project: no open project, a failed read and a missing row all
// come back as nullopt.
std::optional<ProjectIdentity> project_identity(dispatch::Ctx& ctx) {
  try {
    return dispatch::read(ctx, read_identity);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The live space's name wins over the product's own room text. A deleted space drops out of the
// join, so its products fall back to that text. nullopt covers both a missing product and one with
// neither label.
std::optional<std::string> product_room_label(db::Connection& project, std::string_view product_id) {
  auto st = project.prepare(
      "SELECT COALESCE(s.name, p.room) FROM products p"
      " LEFT JOIN spaces s ON s.id = p.space_id AND s.deleted_at IS NULL"
      " WHERE p.id = ?1 AND p.deleted_at IS NULL");
  st.bind(1, product_id);
  if (!st.step()) return std::nullopt;
  return st.get_opt_text(0);
}

std::string new_asset_id() { return "asset_" + new_uuid(); }

// Keeps one row per asset, project and room label. A repeated use moves last_used_at and refreshes
// the project name, leaving first_used_at alone.
void upsert_asset_usage(db::Connection& library, std::string_view asset_id, const ProjectIdentity& project,
                        const std::optional<std::string>& room_label, std::string_view now) {
  // IS rather than = lets a missing room label match a stored NULL; with = such a row would not be
  // found and each use would insert another.
  auto found = library.prepare(
      "SELECT id FROM asset_usage WHERE asset_id = ?1 AND project_id = ?2 AND room_label IS ?3 LIMIT 1");
  found.bind_all(asset_id, project.id, room_label);
  if (found.step()) {
    // The id is copied out before the reset, after which the row can no longer be read.
    const std::string id = found.get_text(0);
    found.reset();
    library.execute("UPDATE asset_usage SET last_used_at = ?1, project_name = ?2 WHERE id = ?3", now, project.name,
                    id);
    return;
  }
  found.reset();
  library.execute(
      "INSERT INTO asset_usage (id, asset_id, project_id, project_name, room_label, first_used_at, last_used_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      new_uuid(), asset_id, project.id, project.name, room_label, now);
}

// A NULL project_id never equals ?2, so a price meant for every project does not count here.
bool project_price_exists(db::Connection& library, std::string_view asset_id, std::string_view project_id) {
  auto st = library.prepare("SELECT 1 FROM asset_prices WHERE asset_id = ?1 AND project_id = ?2 LIMIT 1");
  st.bind_all(asset_id, project_id);
  return st.step();
}

// Appends without looking for an earlier row. A missing project_id is stored as NULL, which makes
// the price apply to every project, and `now` serves as both effective_date and created_at.
void insert_project_price(db::Connection& library, std::string_view asset_id,
                          const std::optional<std::string>& project_id, double value, std::string_view currency,
                          std::string_view now) {
  library.execute(
      "INSERT INTO asset_prices (id, asset_id, project_id, value, currency, effective_date, created_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      new_uuid(), asset_id, project_id, value, currency, now);
}

std::optional<ResolvedPrice> resolve_asset_price(db::Connection& library, std::string_view asset_id,
                                                 const std::optional<std::string>& project_id) {
  // The asset id is bound as ?1 in both queries, and the extra arguments follow from ?2.
  auto newest = [&](std::string_view sql, auto... args) -> std::optional<ResolvedPrice> {
    auto st = library.prepare(sql);
    st.bind_all(asset_id, args...);
    if (!st.step()) return std::nullopt;
    return ResolvedPrice{st.get_double(0), st.get_text(1)};
  };
  // The project's own price wins even over a newer general one: an own price of 100 from January
  // beats a general 80 from March. The rows with a NULL project are consulted only when the
  // project has none.
  if (project_id) {
    if (auto own = newest("SELECT value, currency FROM asset_prices WHERE asset_id = ?1 AND project_id = ?2"
                          " ORDER BY effective_date DESC, created_at DESC LIMIT 1",
                          *project_id))
      return own;
  }
  return newest(
      "SELECT value, currency FROM asset_prices WHERE asset_id = ?1 AND project_id IS NULL"
      " ORDER BY effective_date DESC, created_at DESC LIMIT 1");
}

// Four statements for the whole catalogue (masters, links, prices, usage),
// grouped here, rather than a few per master.
std::vector<CatalogProductUsage> list_catalog(db::Connection& library, const std::optional<std::string>& project_id) {
  // The maps below are keyed by views of the ids held in `masters` and
  // `links`, made once those vectors are complete and cleared before an id
  // moves.
  std::vector<CatalogProductUsage> masters;
  {
    auto st = library.prepare(
        "SELECT id, name, category, image_hash FROM filed_assets"
        " WHERE kind = 'product' AND dismissed_at IS NULL ORDER BY name COLLATE NOCASE");
    while (st.step()) {
      CatalogProductUsage m;
      m.id = st.get_text(0);
      m.name = st.get_text(1);
      m.category = st.get_opt_text(2);
      m.image_hash = st.get_opt_text(3);
      masters.push_back(std::move(m));
    }
  }
  std::unordered_map<std::string_view, size_t> master_at;
  master_at.reserve(masters.size());
  for (size_t i = 0; i < masters.size(); ++i) master_at.emplace(masters[i].id, i);

  // The live alternatives of the listed masters, in link order (a tie on
  // position in the order the links were made).
  struct Link {
    size_t master;
    int64_t position, rowid;
    CatalogAlternativeUsage alt;
  };
  std::vector<Link> links;
  {
    auto st = library.prepare(
        "SELECT lpa.product_asset_id, lpa.position, lpa.rowid, fa.id, fa.name, fa.data, fa.image_hash"
        " FROM library_product_alt lpa JOIN filed_assets fa ON fa.id = lpa.alt_asset_id AND fa.dismissed_at IS NULL");
    while (st.step()) {
      // A link whose product is dismissed, or is not a product, finds no entry here and is
      // skipped.
      auto m = master_at.find(st.get_text(0));
      if (m == master_at.end()) continue;
      Link link{m->second, st.get_int(1), st.get_int(2), {}};
      auto& a = link.alt;
      a.id = st.get_text(3);
      a.name = st.get_text(4);
      a.image_hash = st.get_opt_text(6);
      a.qty = 0.0;  // a snapshot that cannot be read lists a quantity of 0
      // The id, name and image are already set from columns, so an unreadable snapshot costs only
      // the values taken from it.
      try {
        auto data = json::read_text<FiledAlternativeData>(st.get_text(5));
        a.manufacturer = std::move(data.manufacturer);
        a.qty = data.qty;
        a.unit = std::move(data.unit);
        if (!data.currency.empty()) a.currency = std::move(data.currency);
      } catch (const json::ReadError&) {
        // Listed without the snapshot's values.
      }
      links.push_back(std::move(link));
    }
  }
  // Must run before views of the alternatives' ids are taken, because sorting moves the strings.
  // The order set here is the order in which each master later receives its alternatives.
  std::sort(links.begin(), links.end(), [](const Link& x, const Link& y) {
    return std::tie(x.master, x.position, x.rowid) < std::tie(y.master, y.position, y.rowid);
  });
  // Usage of an asset reaches these masters: its own, or those it is listed under.
  std::unordered_multimap<std::string_view, size_t> masters_of_asset;
  masters_of_asset.reserve(masters.size() + links.size());
  for (size_t i = 0; i < masters.size(); ++i) masters_of_asset.emplace(masters[i].id, i);
  // An alternative linked to two masters gets two entries, so one usage row of it reaches both.
  for (const auto& l : links) masters_of_asset.emplace(l.alt.id, l.master);

  // Prices: per listed alternative the newest row of the project, else the
  // newest row for every project.
  struct Best {
    bool seen = false, own = false;
    std::string effective, created;
    double value = 0;
  };
  std::unordered_map<std::string_view, Best> best;
  best.reserve(links.size());
  // Only listed alternatives become keys, which is how the loop below skips price rows of other
  // assets. An alternative linked twice shares one entry.
  for (const auto& l : links) best.emplace(l.alt.id, Best{});
  {
    auto st = library.prepare(
        "SELECT asset_id, project_id IS NOT NULL, value, effective_date, created_at FROM asset_prices"
        " WHERE project_id IS NULL OR project_id = ?1");
    // With no project the parameter is NULL, the comparison matches nothing, and only the general
    // prices come back.
    st.bind(1, project_id);
    while (st.step()) {
      auto it = best.find(st.get_text(0));
      if (it == best.end()) continue;
      const bool own = st.get_int(1) != 0;
      std::string effective = st.get_text(3), created = st.get_text(4);
      Best& b = it->second;
      // `own` leads the tuple, so a project row beats a general one whatever their dates; then the
      // later effective_date and the later created_at decide. This must stay in step with
      // resolve_asset_price, or the list and the mirrored price would disagree.
      if (!b.seen || std::tie(own, effective, created) > std::tie(b.own, b.effective, b.created))
        b = Best{true, own, std::move(effective), std::move(created), st.get_double(2)};
    }
  }

  std::vector<std::vector<CatalogUsedIn>> used(masters.size());
  {
    auto st = library.prepare("SELECT asset_id, project_id, project_name, room_label FROM asset_usage");
    while (st.step()) {
      auto [from, to] = masters_of_asset.equal_range(st.get_text(0));
      if (from == to) continue;
      CatalogUsedIn u{st.get_text(1), st.get_text(2), st.get_opt_text(3)};
      for (auto it = from; it != to; ++it) used[it->second].push_back(u);
    }
  }

  // Prices are assigned while the ids are still in place, since the lookup needs them. An
  // alternative with no matching price row is left as it was.
  for (auto& l : links)
    if (const Best& b = best.at(l.alt.id); b.seen) l.alt.price = b.value;
  best.clear();
  masters_of_asset.clear();
  for (auto& l : links) masters[l.master].alternatives.push_back(std::move(l.alt));
  for (size_t i = 0; i < masters.size(); ++i) {
    auto& u = used[i];
    std::sort(u.begin(), u.end(), usage_before);
    // The same project and room can arrive through the master itself and through several of its
    // alternatives. Sorting has put the copies together, so unique can leave one.
    u.erase(std::unique(u.begin(), u.end()), u.end());
    masters[i].used_in = std::move(u);
    masters[i].alt_count = static_cast<int64_t>(masters[i].alternatives.size());
  }
  return masters;
}

Json listing_reply(const std::optional<std::string>& project_id, bool library_open,
                   const std::vector<CatalogProductUsage>& products) {
  // The record is built with an empty product list, and the member is then replaced by the usage
  // entries, which carry alternatives and places of use.
  Json out = json::to_value(records::CatalogListing{project_id, library_open, {}});
  out["products"] = json::to_value(products);
  return out;
}

// The checks on the field, category and name come before either write. The reply carries the
// trimmed text that was stored, not the input.
records::CatalogTextEdit update_text_field(dispatch::Ctx& ctx, const std::string& asset_id, const std::string& field,
                                           const std::optional<std::string>& value) {
  const TextField* f = find_text_field(field);
  if (!f) throw AppError::invalid("field '" + field + "' is not a catalog text field");
  std::optional<std::string> v;
  if (value) v = std::string(trim(*value));
  // An empty category skips the id check and is stored as empty text. The name test also sees
  // trimmed text, so a name of blanks is refused.
  if (f->name == "category" && v && !v->empty()) product_categories::require_category_id(*v);
  if (f->name == "name" && (!v || v->empty())) throw AppError::invalid("catalog asset name cannot be empty");

  dispatch::Ctx once = at_one_time(ctx);
  // The kind comes back from the library write because it decides which project table the mirror
  // updates.
  const std::string kind = library::write(once, [&](Write& w) { return apply_master_text_field(w, asset_id, *f, v); });
  try {
    dispatch::write(once, [&](Write& w) { mirror_field_to_project(w, kind, asset_id, *f, v); });
  } catch (const std::exception& e) {
    // No project open is a failed mirror too: the caller learns the project did not follow.
    log_line("library", "CRITICAL: .mosk mirror failed after master text-field commit for asset " + asset_id +
                            " (field=" + field +
                            "); the master edit stands, but the open project's .mosk row is now stale until the "
                            "next successful edit: " +
                            error_text(e));
    throw;
  }
  return records::CatalogTextEdit{asset_id, field, v};
}

std::string normalize_currency(const std::string& currency) {
  // Trimming and upper-casing come before the test: " nok " becomes "NOK", while "kr" is refused
  // for its length.
  std::string code = to_upper(trim(currency));
  const bool ok = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!ok) throw AppError::invalid("currency must be a 3-letter ISO code (got '" + currency + "')");
  return code;
}

// Appends a ledger row rather than changing an old one, resolves the price that now applies to the
// open project, and writes that price to the project's linked alternatives. The reply holds the
// resolved price, which can differ from `value`.
records::CatalogPriceEdit update_price(dispatch::Ctx& ctx, const std::string& asset_id, double value,
                                       const std::string& currency, const std::string& scope) {
  if (scope != "thisProject" && scope != "everywhere")
    throw AppError::invalid("price edit scope must be 'thisProject' or 'everywhere' (got '" + scope + "')");
  const auto scope_value =
      scope == "thisProject" ? records::PriceEditScope::ThisProject : records::PriceEditScope::Everywhere;
  const std::string code = normalize_currency(currency);
  if (!std::isfinite(value) || value < 0) throw AppError::invalid("price must be a finite number >= 0");

  // The project the price is resolved for, and its file: the mirror goes
  // into that file only.
  std::optional<std::string> project_id, project_path;
  // A failure here does not end the edit: an "everywhere" price can go on without a project, and
  // "thisProject" is refused inside the library write.
  try {
    dispatch::read(ctx, [&](db::Connection& c) {
      if (auto project = read_identity(c)) {
        project_id = project->id;
        project_path = ctx.states.app.value->path;
      }
    });
  } catch (const std::exception&) {
    // No project open, or no readable identity: a price without a project.
  }
  dispatch::Ctx once = at_one_time(ctx);
  // Made before the write so that the compensating delete can name exactly this row.
  const std::string row_id = new_uuid();
  library::write(once, [&](Write& w) {
    auto asset = live_asset(w.conn, asset_id);
    if (!asset) throw asset_not_found(asset_id);
    if (asset->kind != "alternative") throw AppError::invalid("only an alternative catalog asset can carry a price");
    std::optional<std::string> row_project;
    if (scope_value == records::PriceEditScope::ThisProject) {
      // Thrown before the INSERT, so a refused edit adds no ledger row.
      if (!project_id) throw AppError::invalid("cannot set a this-project price with no project open");
      row_project = project_id;
    }
    w.conn.execute(
        "INSERT INTO asset_prices (id, asset_id, project_id, value, currency, effective_date, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        row_id, asset_id, row_project, value, code, w.now());
  });
  // Resolved again after the append because the new row need not win: when the project has its own
  // price of 100, an "everywhere" edit to 80 still resolves to 100, and the project receives 100.
  const auto resolved = with_user_library(
      once.states.library, [&](db::Connection& c) { return resolve_asset_price(c, asset_id, project_id); });
  const std::optional<double> resolved_value = resolved ? std::optional(resolved->value) : std::nullopt;
  if (project_id) {
    try {
      // The value and its currency come from the one row that applies, which
      // need not be the row just appended.
      // Another file opened meanwhile is refused (its rows are not the ones
      // this price was resolved for); none open is NoProjectOpen.
      dispatch::write_at(
          once, *project_path,
          [&](Write& w) {
            w.conn.execute(
                "UPDATE alternatives SET unit_price = ?1, currency = ?2, updated_at = ?3"
                " WHERE library_asset_id = ?4 AND deleted_at IS NULL",
                resolved_value, resolved ? resolved->currency : code, w.now(), asset_id);
          });
    } catch (const std::exception& e) {
      log_line("library", "CRITICAL: .mosk mirror failed after asset_prices commit for asset " + asset_id +
                              " (scope=" + std::string(records::log_name(scope_value)) +
                              ", resolved_price=" + debug_price(resolved_value) +
                              "); compensating by deleting the just-appended ledger row " + row_id +
                              " so the edit fully unwinds rather than leaving a ledger entry the .mosk disagrees "
                              "with: " +
                              error_text(e));
      // A failing delete is only logged, so the rethrow after it still carries the mirror's own
      // error to the caller.
      try {
        with_user_library(once.states.library,
                          [&](db::Connection& c) { c.execute("DELETE FROM asset_prices WHERE id = ?1", row_id); });
      } catch (const std::exception& d) {
        log_line("library", "CRITICAL: compensating delete FAILED after .mosk mirror failure for asset " + asset_id +
                                " (price_row=" + row_id +
                                "); the ledger now holds a committed row the open project's .mosk never reflected: " +
                                error_text(d));
      }
      throw;
    }
  }
  return records::CatalogPriceEdit{asset_id, resolved_value};
}

// Carries an alternative's price from the project into the library's ledger. It returns quietly
// when the library is closed, when the alternative is deleted, unlinked or unpriced, or when the
// project has no live identity row.
void mirror_alternative_price(dispatch::Ctx& ctx, std::string_view alt_id) {
  if (!is_open(ctx.states.library)) return;
  struct Link {
    std::string asset_id;
    double unit_price;
    std::string currency;
    ProjectIdentity project;
  };
  // Everything needed is copied into Link within this one read, so the library write below does
  // not depend on the project connection.
  auto link = dispatch::read(ctx, [&](db::Connection& c) -> std::optional<Link> {
    auto st = c.prepare(
        "SELECT library_asset_id, unit_price, currency FROM alternatives"
        " WHERE id = ?1 AND deleted_at IS NULL AND library_asset_id IS NOT NULL");
    st.bind(1, alt_id);
    if (!st.step() || st.is_null(1)) return std::nullopt;
    Link l{st.get_text(0), st.get_double(1), st.get_text(2), {}};
    st.reset();
    auto project = read_identity(c);
    if (!project) return std::nullopt;
    l.project = std::move(*project);
    return l;
  });
  if (!link) return;
  dispatch::Ctx once = at_one_time(ctx);
  library::write(once, [&](Write& w) {
    auto st = w.conn.prepare(
        "SELECT id FROM asset_prices WHERE asset_id = ?1 AND project_id = ?2"
        " ORDER BY effective_date DESC, created_at DESC LIMIT 1");
    st.bind_all(link->asset_id, link->project.id);
    // The newest row of this project is changed in place, so repeated price edits in the project
    // do not pile up rows as update_price does. Its created_at stays, and the new effective_date
    // keeps it ahead of rows with earlier dates.
    if (st.step()) {
      const std::string row = st.get_text(0);
      st.reset();
      w.conn.execute("UPDATE asset_prices SET value = ?1, currency = ?2, effective_date = ?3 WHERE id = ?4",
                     link->unit_price, link->currency, w.now(), row);
    } else {
      st.reset();
      insert_project_price(w.conn, link->asset_id, link->project.id, link->unit_price, link->currency, w.now());
    }
  });
}

}  // namespace mosk::library::catalog

MOSK_JSON_RECORD_INSTANCE(mosk::library::catalog::CatalogUsedIn)
MOSK_JSON_RECORD_INSTANCE(mosk::library::catalog::CatalogAlternativeUsage)
MOSK_JSON_RECORD_INSTANCE(mosk::library::catalog::CatalogProductUsage)
