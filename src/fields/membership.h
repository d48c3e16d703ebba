#pragma once
// The fields a product carries: an ordered selection of field definitions,
// each a plain detail or a requirement (priority 'must' or 'preferred',
// rule 'is', 'atLeast' or 'atMost') that the interface judges alternatives
// by. Rows of product_fields have no id, timestamps or soft deletion; the
// lists hide memberships of deleted definitions (and, for all products, of
// deleted products), which still count for the reorder check and the next
// position.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/replies.h"

namespace mosk::field_defs::membership {

using records::ProductFieldMembership;

// AppError Invalid "product not found: ID" unless the product is live.
void require_product(db::Connection& conn, std::string_view product_id);

// The product's fields by position, then the definitions' creation; an
// unknown product has none.
std::vector<ProductFieldMembership> list_product_fields(db::Connection& conn, std::string_view product_id);
// Every live product's fields, by product id, then as above.
std::vector<ProductFieldMembership> list_all_product_fields(db::Connection& conn);

// Appends the live definition after the product's last field (a field it
// already carries keeps its place and nothing is written); one "insert" row.
// A missing or deleted definition is db::NoRowsError.
std::vector<ProductFieldMembership> add_product_field(dispatch::Write& w, const std::string& product_id,
                                                      const std::string& field_def_id);
// Ends the membership and drops the product's own value of the field (the
// alternatives keep theirs); one "delete" row. Not a member: nothing written.
std::vector<ProductFieldMembership> remove_product_field(dispatch::Write& w, const std::string& product_id,
                                                         const std::string& field_def_id);
// Positions 1, 2, 3 ... in the order given, which must name exactly the
// product's memberships (a repeated id ends at its last place); one
// "reorder" row with the ids as sent.
std::vector<ProductFieldMembership> reorder_product_fields(dispatch::Write& w, const std::string& product_id,
                                                           const std::vector<std::string>& ordered_ids);
// Sets the requirement flags; no priority stores no rule either. Stamps
// meta, logs nothing.
std::vector<ProductFieldMembership> set_requirement(dispatch::Write& w, const std::string& product_id,
                                                    const std::string& field_def_id,
                                                    const std::optional<std::string>& priority,
                                                    const std::optional<std::string>& rule);

}  // namespace mosk::field_defs::membership
