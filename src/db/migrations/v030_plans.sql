-- Plans: drawings, their per-version files, page rasters and product pins.
-- asset_hash and render_hash name rows of images without a foreign key, since
-- a page row is written before its raster exists.
CREATE TABLE drawings (
  id TEXT PRIMARY KEY,
  space_id TEXT REFERENCES spaces(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'other',
  sheet_group TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);
CREATE INDEX idx_drawings_space ON drawings(space_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_drawings_group ON drawings(sheet_group) WHERE deleted_at IS NULL;

CREATE TABLE version_drawings (
  id TEXT PRIMARY KEY,
  version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
  drawing_id TEXT NOT NULL REFERENCES drawings(id) ON DELETE CASCADE,
  asset_hash TEXT NOT NULL,
  source_format TEXT NOT NULL DEFAULT 'image',
  page_count INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT,
  UNIQUE (version_id, drawing_id)
);
CREATE INDEX idx_version_drawings_version ON version_drawings(version_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_version_drawings_drawing ON version_drawings(drawing_id) WHERE deleted_at IS NULL;

CREATE TABLE drawing_pages (
  id TEXT PRIMARY KEY,
  version_drawing_id TEXT NOT NULL REFERENCES version_drawings(id) ON DELETE CASCADE,
  page_index INTEGER NOT NULL,
  render_hash TEXT,
  width INTEGER,
  height INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (version_drawing_id, page_index)
);
CREATE INDEX idx_drawing_pages_vd ON drawing_pages(version_drawing_id);

CREATE TABLE plan_pins (
  id TEXT PRIMARY KEY,
  version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
  drawing_id TEXT NOT NULL REFERENCES drawings(id) ON DELETE CASCADE,
  page_index INTEGER NOT NULL DEFAULT 0,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  geometry_type TEXT NOT NULL DEFAULT 'point',
  geometry TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 1,
  needs_verify INTEGER NOT NULL DEFAULT 0,
  label TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);
CREATE INDEX idx_plan_pins_version ON plan_pins(version_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_plan_pins_drawing ON plan_pins(drawing_id, page_index) WHERE deleted_at IS NULL;
CREATE INDEX idx_plan_pins_product ON plan_pins(product_id) WHERE deleted_at IS NULL;
