-- A goal per product.
ALTER TABLE products ADD COLUMN goal_enabled INTEGER NOT NULL DEFAULT 0;
