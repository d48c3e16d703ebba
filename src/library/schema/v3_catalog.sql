-- The catalogue: a category per asset, products' alternatives, where assets
-- are used and their dated prices per project.
ALTER TABLE filed_assets ADD COLUMN category TEXT;

CREATE TABLE library_product_alt (
  product_asset_id TEXT NOT NULL REFERENCES filed_assets(id),
  alt_asset_id TEXT NOT NULL REFERENCES filed_assets(id),
  position INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (product_asset_id, alt_asset_id)
);

CREATE TABLE asset_usage (
  id TEXT PRIMARY KEY,
  asset_id TEXT NOT NULL REFERENCES filed_assets(id),
  project_id TEXT NOT NULL,
  project_name TEXT NOT NULL,
  room_label TEXT,
  first_used_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL,
  remote_id TEXT,
  UNIQUE (asset_id, project_id, room_label)
);

CREATE INDEX asset_usage_project_id ON asset_usage(project_id);
CREATE INDEX asset_usage_asset_id ON asset_usage(asset_id);

CREATE TABLE asset_prices (
  id TEXT PRIMARY KEY,
  asset_id TEXT NOT NULL REFERENCES filed_assets(id),
  project_id TEXT,
  value REAL NOT NULL,
  currency TEXT NOT NULL,
  effective_date TEXT NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL,
  remote_id TEXT
);

CREATE INDEX asset_prices_asset_project_date ON asset_prices(asset_id, project_id, effective_date);
