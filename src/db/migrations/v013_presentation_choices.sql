-- The chosen alternative belongs to the presentation.
CREATE TABLE presentation_product_choices (
  presentation_id TEXT NOT NULL REFERENCES presentations(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  chosen_alt_id TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (presentation_id, product_id)
);
CREATE INDEX ppc_presentation ON presentation_product_choices(presentation_id);
CREATE INDEX ppc_product ON presentation_product_choices(product_id);

INSERT OR IGNORE INTO presentation_product_choices (presentation_id, product_id, chosen_alt_id, updated_at)
SELECT pr.presentation_id, p.id, sp.chosen_alt_id, datetime('now')
FROM products p
JOIN presentation_rooms pr ON pr.room = p.room
JOIN scheme_products sp ON sp.scheme_id = pr.scheme_id AND sp.product_id = p.id
WHERE p.deleted_at IS NULL AND sp.chosen_alt_id IS NOT NULL;
