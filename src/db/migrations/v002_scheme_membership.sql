-- Scheme membership and linked products.
ALTER TABLE products ADD COLUMN scheme_id TEXT;
ALTER TABLE products ADD COLUMN link_id TEXT;
CREATE INDEX idx_products_scheme ON products(scheme_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_link ON products(link_id) WHERE deleted_at IS NULL AND link_id IS NOT NULL;
