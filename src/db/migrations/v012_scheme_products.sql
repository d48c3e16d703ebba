-- Products become slots that exist once per project; schemes include them
-- through scheme_products, and linked siblings merge into one product.
CREATE TABLE scheme_products (
  scheme_id TEXT NOT NULL REFERENCES schemes(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  chosen_alt_id TEXT,
  qty_override REAL,
  price_override REAL,
  room_override TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (scheme_id, product_id)
);
CREATE INDEX sp_scheme_position ON scheme_products(scheme_id, position);
CREATE INDEX sp_product ON scheme_products(product_id);

INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at)
SELECT scheme_id, id, position, created_at, updated_at
FROM products
WHERE deleted_at IS NULL AND scheme_id IS NOT NULL;

UPDATE scheme_products SET chosen_alt_id = (
  SELECT a.id FROM alternatives a
  WHERE a.product_id = scheme_products.product_id AND a.deleted_at IS NULL AND a.is_chosen = 1
  LIMIT 1
);

CREATE TEMP TABLE _slot_canonical AS
SELECT link_id, id AS canonical_id
FROM (
  SELECT link_id, id,
         ROW_NUMBER() OVER (PARTITION BY link_id ORDER BY created_at ASC, id ASC) AS rn
  FROM products
  WHERE deleted_at IS NULL AND link_id IS NOT NULL AND link_id <> ''
)
WHERE rn = 1;

INSERT OR IGNORE INTO scheme_products
  (scheme_id, product_id, chosen_alt_id, qty_override, price_override, room_override, position, created_at, updated_at)
SELECT sp.scheme_id, c.canonical_id, sp.chosen_alt_id, sp.qty_override, sp.price_override, sp.room_override,
       sp.position, sp.created_at, sp.updated_at
FROM scheme_products sp
JOIN products p ON p.id = sp.product_id
JOIN _slot_canonical c ON c.link_id = p.link_id
WHERE p.id <> c.canonical_id;

DELETE FROM scheme_products
WHERE product_id IN (
  SELECT p.id FROM products p
  JOIN _slot_canonical c ON c.link_id = p.link_id
  WHERE p.id <> c.canonical_id
);

UPDATE alternatives SET product_id = (
  SELECT c.canonical_id FROM products p
  JOIN _slot_canonical c ON c.link_id = p.link_id
  WHERE p.id = alternatives.product_id
)
WHERE product_id IN (
  SELECT p.id FROM products p
  JOIN _slot_canonical c ON c.link_id = p.link_id
  WHERE p.id <> c.canonical_id
);

UPDATE products SET deleted_at = datetime('now'), updated_at = datetime('now')
WHERE deleted_at IS NULL AND link_id IS NOT NULL AND link_id <> ''
  AND id NOT IN (SELECT canonical_id FROM _slot_canonical);

DROP TABLE _slot_canonical;
