#pragma once
// Filing project items into the catalogue. A filed item becomes a
// filed_assets row whose data is a snapshot taken now (never refreshed), and
// the project row is stamped with the asset's id; an item already stamped
// only refreshes its usage row. The library side is one library write (the
// images it names copied in with it); the stamp follows in one project
// write; a stamp that fails deletes the new library rows again, with a
// CRITICAL line.
//
// While nobody is signed in, or when the project has no identity, filing
// does nothing and succeeds. One filing runs at a time (a process-wide lock
// taken before any store lock), so two filings of one item cannot both find
// it unfiled.
#include <string>

#include "dispatch/write.h"
#include "records/library.h"

namespace mosk::library::catalog {

// Files a new alternative: an alternative asset, and a product asset for its
// product when that product is not filed yet ("altCount" 1), linked at
// position 0, its usage in this project and room, and its unit price as
// this project's price. A missing alternative files nothing.
void file_alternative(dispatch::Ctx& ctx, const std::string& alt_id);

// Files a product as a template: its quantity and size settings and its
// custom fields with the product's goal values (read from spec_json by the
// field definition's id). AppError Invalid "product not found: ID" for a
// product that is not live.
void file_product_template(dispatch::Ctx& ctx, const std::string& product_id);

// Files the open project's live products without a library link, one by
// one (file_product_template); a product that fails is logged, counted and
// listed, and the run goes on. Each step takes one store's lock only; other
// commands may run between two products. Signed out: library_open false and
// nothing touched, even without a project. AppError NoProjectOpen when
// signed in without a project.
records::ProductsBackfillReport file_unfiled_products(dispatch::Ctx& ctx);

}  // namespace mosk::library::catalog
