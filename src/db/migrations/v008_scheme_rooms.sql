-- Schemes per room, and the default presentation.
ALTER TABLE schemes ADD COLUMN room TEXT;
ALTER TABLE presentations ADD COLUMN is_default INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_products_room_scheme ON products(room, scheme_id) WHERE deleted_at IS NULL;
