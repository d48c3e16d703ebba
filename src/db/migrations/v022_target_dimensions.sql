-- Target dimensions of a product.
ALTER TABLE products ADD COLUMN target_width REAL;
ALTER TABLE products ADD COLUMN target_height REAL;
ALTER TABLE products ADD COLUMN target_dim_unit TEXT NOT NULL DEFAULT 'mm';
