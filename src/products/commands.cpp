/*
 * Turns the product, measure-row, threshold and matrix commands into calls on the modules that do
 * the work. A handler first reads its arguments into locals, then hands a lambda to the dispatch
 * helpers: the read helpers pass it a connection, the write helpers a Write that carries the
 * connection, the time and the change log. Lambdas that use arguments capture them by reference,
 * which relies on the helper running them before the handler returns. The table at the end pairs
 * the command names with the handlers.
 */
#include "products/commands.h"

#include "dispatch/rows_reply.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "products/category_counts.h"
#include "products/duplicate.h"
#include "products/field_update.h"
#include "products/linking.h"
#include "products/matrix.h"
#include "products/measure_rows.h"
#include "products/products.h"

namespace mosk::products {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

// The two long lists are written straight from their rows.
Json products_list(const Args&, Ctx& ctx) {
  // The same row mapper serves this query and list_all_sql, so a column changed in one of them has
  // to change in the other and in map_product_row as well.
  return dispatch::read_reply(
      ctx, [](db::Connection& c) { return dispatch::rows_reply(c, list_visible_sql(), map_product_row); });
}

Json products_list_all(const Args&, Ctx& ctx) {
  return dispatch::read_reply(
      ctx, [](db::Connection& c) { return dispatch::rows_reply(c, list_all_sql(), map_product_row); });
}

Json products_create(const Args& args, Ctx& ctx) {
  // The name is checked before the project is: a blank name is refused even
  // with no project open.
  const std::string name = rules::require_name(args.get<std::string>("name"), "product name cannot be empty");
  // Both may be absent; they reach create_product as empty optionals, so what a missing image or
  // room means is settled there.
  const auto image_hash = args.get_opt<std::string>("imageHash");
  const auto room = args.get_opt<std::string>("room");
  return dispatch::write_reply(ctx, [&](Write& w) { return create_product(w, name, image_hash, room); });
}

Json products_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = args.get<std::string>("newName");
  return dispatch::write_reply(ctx, [&](Write& w) { return rename_product(w, id, name); });
}

Json products_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // There is no value to send back, so this uses plain write and answers JSON null itself.
  dispatch::write(ctx, [&](Write& w) { delete_product(w, id); });
  return nullptr;
}

Json products_reorder(const Args& args, Ctx& ctx) {
  // The new order arrives as one list and is applied in one write, not as one command per product.
  const auto ids = args.get<std::vector<std::string>>("orderedIds");
  return dispatch::write_reply(ctx, [&](Write& w) { return reorder_products(w, ids); });
}

Json products_link(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto scheme_id = args.get<std::string>("targetSchemeId");
  return dispatch::write_reply(ctx, [&](Write& w) { return linking::link_product(w, id, scheme_id); });
}

// Names the one scheme to leave and answers null, whereas products_unlink passes only the product
// and replies with the result of unlink_product.
Json products_unlink_from_scheme(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("productId");
  const auto scheme_id = args.get<std::string>("schemeId");
  dispatch::write(ctx, [&](Write& w) { linking::unlink_from_scheme(w, id, scheme_id); });
  return nullptr;
}

Json products_unlink(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::write_reply(ctx, [&](Write& w) { return linking::unlink_product(w, id); });
}

Json product_schemes_get(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return linking::product_schemes(c, id); });
}

Json products_count_by_category(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return category_counts::count_by_category(c); });
}

Json products_update_field(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto field = args.get<std::string>("field");
  // Kept as raw JSON because the type it must have depends on the field: update_product_field
  // wants a boolean for or_equivalent but a number or null for demand_qty.
  const auto value = args.get<Json>("value");
  // With a project open, an unlisted field is refused before anything is read.
  return dispatch::write_reply(ctx, [&](Write& w) { return field_update::update_product_field(w, id, field, value); });
}

Json products_duplicate(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::write_reply(ctx, [&](Write& w) { return duplicate::duplicate_product(w, id); });
}

Json measure_rows_list(const Args& args, Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return measure_rows::list_for_product(c, product_id); });
}

Json measure_rows_all(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return measure_rows::list_all(c); });
}

// The measure-row writes change no logged data: no change-log row, and
// `meta` "updated_at" stays.
Json measure_rows_create(const Args& args, Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  const auto sign = args.get<int64_t>("sign");
  // Only the connection and the time are passed on here and in the two handlers below, so the
  // measure-row code never holds the Write whose log() adds change-log rows.
  return dispatch::write_reply(ctx,
                               [&](Write& w) { return measure_rows::create_row(w.conn, product_id, sign, w.now()); });
}

Json measure_rows_update(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto field = args.get<std::string>("field");
  // Not judged here; which values a field accepts is left to update_row.
  const auto value = args.get<Json>("value");
  return dispatch::write_reply(ctx,
                               [&](Write& w) { return measure_rows::update_row(w.conn, id, field, value, w.now()); });
}

Json measure_rows_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::write_reply(ctx, [&](Write& w) { return measure_rows::delete_row(w.conn, id, w.now()); });
}

Json project_deduction_threshold_get(const Args&, Ctx& ctx) {
  // The lambda's result becomes the Json reply on return, so plain read is enough here, and plain
  // write in the setter.
  return dispatch::read(ctx, [](db::Connection& c) { return measure_rows::deduction_threshold(c); });
}

Json project_deduction_threshold_set(const Args& args, Ctx& ctx) {
  const auto m2 = args.get<double>("m2");
  return dispatch::write(ctx, [&](Write& w) { return measure_rows::set_deduction_threshold(w.conn, m2); });
}

Json matrix_rows(const Args&, Ctx& ctx) {
  // The RowReader is built on the same connection as the query, before rows_reply starts on the
  // rows.
  return dispatch::read_reply(
      ctx, [](db::Connection& c) { return dispatch::rows_reply(c, matrix::matrix_sql(), matrix::RowReader(c)); });
}

// The strings are what callers send, so renaming one breaks its callers. The handlers are local to
// this file, and an entry here is the only way to reach them.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"products_list", products_list},
    {"products_list_all", products_list_all},
    {"products_create", products_create},
    {"products_rename", products_rename},
    {"products_delete", products_delete},
    {"products_reorder", products_reorder},
    {"products_link", products_link},
    {"products_unlink_from_scheme", products_unlink_from_scheme},
    {"products_unlink", products_unlink},
    {"product_schemes_get", product_schemes_get},
    {"products_count_by_category", products_count_by_category},
    {"products_update_field", products_update_field},
    {"products_duplicate", products_duplicate},
    {"measure_rows_list", measure_rows_list},
    {"measure_rows_all", measure_rows_all},
    {"measure_rows_create", measure_rows_create},
    {"measure_rows_update", measure_rows_update},
    {"measure_rows_delete", measure_rows_delete},
    {"project_deduction_threshold_get", project_deduction_threshold_get},
    {"project_deduction_threshold_set", project_deduction_threshold_set},
    {"matrix_rows", matrix_rows},
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::products
