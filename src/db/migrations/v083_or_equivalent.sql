-- "or equivalent" printed after a product on the client's product list.
ALTER TABLE products ADD COLUMN or_equivalent INTEGER NOT NULL DEFAULT 0;
