-- "or equivalent" after a product in the printed specification.
ALTER TABLE products ADD COLUMN or_equivalent INTEGER NOT NULL DEFAULT 0;
