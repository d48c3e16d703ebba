-- Indexes that cover the columns dropped by the next step; they must be gone,
-- and committed, before those columns can be dropped.
DROP INDEX IF EXISTS idx_products_scheme;
DROP INDEX IF EXISTS idx_products_link;
DROP INDEX IF EXISTS idx_products_room_scheme;
