-- Field definitions and the fields a product carries.
CREATE TABLE field_defs (
  id TEXT PRIMARY KEY,
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  label TEXT NOT NULL,
  type TEXT NOT NULL,
  unit TEXT,
  options TEXT NOT NULL DEFAULT '{}',
  goal_bearing INTEGER NOT NULL DEFAULT 0,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX idx_field_defs_scope ON field_defs(scope) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_field_defs_scope_key ON field_defs(scope, key) WHERE deleted_at IS NULL;

CREATE TABLE product_fields (
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  field_def_id TEXT NOT NULL REFERENCES field_defs(id),
  position REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (product_id, field_def_id)
);
CREATE INDEX idx_product_fields_product ON product_fields(product_id);

ALTER TABLE alternatives ADD COLUMN field_values TEXT NOT NULL DEFAULT '{}';
ALTER TABLE products ADD COLUMN category_raw TEXT;
