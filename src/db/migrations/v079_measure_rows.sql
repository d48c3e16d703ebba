-- Measurement rows: a product's quantity as the sum of measured rows.
CREATE TABLE measure_rows (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  position REAL NOT NULL DEFAULT 0,
  label TEXT NOT NULL DEFAULT '',
  sign INTEGER NOT NULL DEFAULT 1 CHECK (sign IN (1, -1)),
  length_mm REAL,
  height_mm REAL,
  typed_value REAL,
  count REAL NOT NULL DEFAULT 1 CHECK (count > 0),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE INDEX idx_measure_rows_product ON measure_rows(product_id);

ALTER TABLE products ADD COLUMN quantity_mode TEXT NOT NULL DEFAULT 'total' CHECK (quantity_mode IN ('total', 'rows'));
