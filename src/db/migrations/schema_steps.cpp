/*
 * Brings irregular tables to a known set of columns by looking before altering, because SQLite's
 * ALTER TABLE has no IF EXISTS or IF NOT EXISTS for columns. Both functions serve as code steps
 * and rely on the runner's savepoint to undo partial work.
 */
#include "db/migrations/schema_steps.h"

#include "db/migrations/migrations.h"

namespace mosk::db::migrations {

void migrate_v18_drop_legacy_columns(Connection& conn) {
  if (column_exists(conn, "alternatives", "is_chosen")) conn.exec("ALTER TABLE alternatives DROP COLUMN is_chosen;");
  if (column_exists(conn, "products", "scheme_id")) conn.exec("ALTER TABLE products DROP COLUMN scheme_id;");
  if (column_exists(conn, "products", "link_id")) conn.exec("ALTER TABLE products DROP COLUMN link_id;");
  conn.exec("DROP TABLE IF EXISTS presentation_product_choices;");
  conn.exec("UPDATE meta SET key = 'active_presentation_id' WHERE key = 'active_project_scheme_id';");
}

void migrate_v20_ensure_demand_columns(Connection& conn) {
  struct Column {
    const char* table;
    const char* column;
    const char* sql;
  };
  // SQLite refuses to add a NOT NULL column without a non-null default, hence the DEFAULT 0 on
  // waste_factor_pct.
  static const Column columns[] = {
      {"products", "demand_qty", "ALTER TABLE products ADD COLUMN demand_qty REAL;"},
      {"products", "demand_unit", "ALTER TABLE products ADD COLUMN demand_unit TEXT;"},
      {"products", "waste_factor_pct", "ALTER TABLE products ADD COLUMN waste_factor_pct REAL NOT NULL DEFAULT 0;"},
      {"alternatives", "trade_price", "ALTER TABLE alternatives ADD COLUMN trade_price REAL;"},
      {"alternatives", "sold_as", "ALTER TABLE alternatives ADD COLUMN sold_as TEXT;"},
      {"alternatives", "units_to_buy_override", "ALTER TABLE alternatives ADD COLUMN units_to_buy_override INTEGER;"},
  };
  // Each column is tested alone: a file with demand_qty but no trade_price keeps the first and
  // gains the second.
  for (const auto& c : columns)
    if (!column_exists(conn, c.table, c.column)) conn.exec(c.sql);
}

}  // namespace mosk::db::migrations
