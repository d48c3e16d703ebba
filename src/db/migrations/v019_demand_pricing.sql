-- Demand, unit pricing and coverage.
ALTER TABLE products ADD COLUMN demand_qty REAL;
ALTER TABLE products ADD COLUMN demand_unit TEXT;
ALTER TABLE products ADD COLUMN waste_factor_pct REAL NOT NULL DEFAULT 0;
ALTER TABLE alternatives ADD COLUMN trade_price REAL;
ALTER TABLE alternatives ADD COLUMN sold_as TEXT;
ALTER TABLE alternatives ADD COLUMN units_to_buy_override INTEGER;
