/*
 * Takes price snapshots of the project and reads them back. A new approval is computed from the
 * product summaries, stored as the row whose superseded_by is NULL, and linked from its
 * predecessor, so the approvals form a chain with the current one at its end. Lines copy the
 * amounts of the moment and are not recalculated when read. The meta key exact_rounding_since,
 * written by the rounding notice, later decides which lines count as taken before exact rounding.
 */
#include "presentations/price_approvals/approvals.h"

#include "alternatives/summaries.h"
#include "db/change_log.h"
#include "project/store.h"
#include "records/money.h"
#include "records/money_totals.h"
#include "util/ids.h"

namespace mosk::price_approvals {

namespace {

// Reads by column index, so the three SELECTs that feed it must list the same ten columns in this
// order, which is also the field order of PriceApproval. A new column has to be added in all of
// these places.
PriceApproval map_approval(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1), st.get_opt_text(2),   st.get_opt_text(3),   st.get_opt_text(4),
          st.get_text(5), st.get_text(6), st.get_opt_double(7), st.get_opt_double(8), st.get_opt_double(9)};
}

PriceApproval get_approval(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare(
      "SELECT id, approved_at, approved_by, note, superseded_by, created_at, updated_at, contingency_pct, "
      "contingency_total, contingency_vat_total FROM price_approvals "
      "WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  return map_approval(st);
}

// Being current is not a flag: it is the row that nothing has superseded. LIMIT 1 has no ORDER BY,
// so the answer is only well defined while at most one such row exists.
std::optional<std::string> current_id(db::Connection& conn) {
  return conn.query_opt_text("SELECT id FROM price_approvals WHERE superseded_by IS NULL LIMIT 1");
}

// Guards the dereferences in create_approval's line loop: a summary missing one of these values
// gets no line. The markup is not required, because a missing one is stored as 0.
bool priced(const ProductSummary& s) {
  return s.chosen_total && s.chosen_vat_amount && s.chosen_gross && s.chosen_vat_rate_pct && s.chosen_currency &&
         s.chosen_alt_id;
}

}  // namespace

std::vector<ProductSummary> product_summaries(db::Connection& conn) {
  return alternatives::summaries::product_summaries(conn);
}

// Works in the order project figures, contingency, approval row, link from the predecessor, lines.
// With chosen totals of 100 and 50 in the project's currency and 70 in another, base.total becomes
// 150, while all three products get a line if they are fully priced.
PriceApproval create_approval(db::Connection& conn, const std::vector<ProductSummary>& summaries,
                              const std::optional<std::string>& approved_by, const std::optional<std::string>& note,
                              std::string_view now) {
  const std::string id = new_uuid();
  auto project =
      conn.prepare("SELECT contingency_pct, vat_rate_pct, currency FROM project WHERE deleted_at IS NULL LIMIT 1");
  if (!project.step()) throw db::NoRowsError();
  const double contingency_pct = project.get_double(0);
  const double vat_rate_pct = project.get_double(1);
  records::CurrencyTotal base;
  base.currency = project.get_text(2);
  // Ends the pending SELECT on project before the writes start.
  project.reset();
  // A summary without a currency compares unequal to base.currency and so adds nothing; no amount
  // is converted between currencies.
  for (const ProductSummary& s : summaries)
    if (s.chosen_total && s.chosen_currency == base.currency) base.total += *s.chosen_total;
  records::apply_contingency(base, contingency_pct, vat_rate_pct);

  // Must be read before the INSERT: the new row also has a NULL superseded_by, so a later lookup
  // could return the new approval and make it supersede itself.
  const std::optional<std::string> predecessor = current_id(conn);
  conn.execute(
      "INSERT INTO price_approvals (id, approved_at, approved_by, note, superseded_by, created_at, updated_at, "
      "contingency_pct, contingency_total, contingency_vat_total) VALUES (?1, ?2, ?3, ?4, NULL, ?2, ?2, ?5, ?6, ?7)",
      id, now, approved_by, note, contingency_pct, base.contingency_total, base.contingency_vat_total);
  if (predecessor)
    conn.execute("UPDATE price_approvals SET superseded_by = ?1, updated_at = ?2 WHERE id = ?3", id, now, *predecessor);
  auto line = conn.prepare(
      "INSERT INTO price_approval_lines (id, approval_id, product_id, alternative_id, currency, net_amount, "
      "markup_pct, vat_rate_pct, vat_amount, gross_amount, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  for (const ProductSummary& s : summaries) {
    if (!priced(s)) continue;
    line.bind_all(new_uuid(), id, s.product_id, *s.chosen_alt_id, *s.chosen_currency, *s.chosen_total,
                  s.chosen_markup_pct.value_or(0.0), *s.chosen_vat_rate_pct, *s.chosen_vat_amount, *s.chosen_gross,
                  now);
    line.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
    // shared INSERT is reset before the next product.
    line.reset();
  }
  return get_approval(conn, id);
}

std::optional<std::pair<PriceApproval, std::vector<PriceApprovalLine>>> current_approval(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, approved_at, approved_by, note, superseded_by, created_at, updated_at, contingency_pct, "
      "contingency_total, contingency_vat_total FROM price_approvals "
      "WHERE superseded_by IS NULL LIMIT 1");
  if (!st.step()) return std::nullopt;
  PriceApproval approval = map_approval(st);
  st.reset();
  // Rowid order is the order in which create_approval inserted the lines, which is that of the
  // summaries.
  auto lines = db::query_rows(
      conn,
      "SELECT id, approval_id, product_id, alternative_id, currency, net_amount, markup_pct, vat_rate_pct, "
      "vat_amount, gross_amount, created_at FROM price_approval_lines WHERE approval_id = ?1 ORDER BY rowid",
      [](const db::Statement& l) {
        return PriceApprovalLine{l.get_text(0),   l.get_text(1),   l.get_text(2),   l.get_text(3),
                                 l.get_text(4),   l.get_double(5), l.get_double(6), l.get_double(7),
                                 l.get_double(8), l.get_double(9), l.get_text(10),  false};
      },
      approval.id);
  const std::optional<std::string> since = db::meta_get(conn, "exact_rounding_since");
  // Without the key every line is marked. With it the stamps are compared as text, which relies on
  // a timestamp format whose text order is time order; a line stamped exactly at the key's value
  // is not marked.
  for (PriceApprovalLine& l : lines) l.before_exact_rounding = !since || l.created_at < *since;
  return std::make_pair(std::move(approval), std::move(lines));
}

std::vector<PriceApproval> approval_history(db::Connection& conn) {
  return db::query_rows(
      conn,
      "SELECT id, approved_at, approved_by, note, superseded_by, created_at, updated_at, contingency_pct, "
      "contingency_total, contingency_vat_total FROM price_approvals "
      "ORDER BY approved_at DESC",
      map_approval);
}

// The key's presence alone ends the matter, so the first call uses up the notice even when it
// returns false. Both conditions are read before the key is written; if either read throws, the
// key is not set by this call.
bool take_rounding_notice(db::Connection& conn, std::string_view now) {
  if (db::meta_get(conn, "exact_rounding_since")) return false;
  const bool chosen =
      conn.query_int("SELECT EXISTS (SELECT 1 FROM scheme_products WHERE chosen_alt_id IS NOT NULL)") != 0;
  const bool example = project::is_example(conn);
  conn.execute("INSERT OR IGNORE INTO meta (key, value) VALUES ('exact_rounding_since', ?1)", now);
  return chosen && !example;
}

}  // namespace mosk::price_approvals

MOSK_JSON_RECORD_INSTANCE(mosk::price_approvals::PriceApproval)
MOSK_JSON_RECORD_INSTANCE(mosk::price_approvals::PriceApprovalLine)
