-- Markup on plan pages, scoped like plan pins (version, drawing, page).
CREATE TABLE plan_markup_elements (
  id TEXT PRIMARY KEY,
  version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
  drawing_id TEXT NOT NULL REFERENCES drawings(id) ON DELETE CASCADE,
  page_index INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL,
  x REAL NOT NULL,
  y REAL NOT NULL,
  width REAL NOT NULL,
  height REAL NOT NULL,
  z_index INTEGER NOT NULL DEFAULT 0,
  rotation REAL NOT NULL DEFAULT 0,
  data TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);

CREATE INDEX idx_plan_markup_version
  ON plan_markup_elements(version_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_plan_markup_drawing
  ON plan_markup_elements(drawing_id, page_index) WHERE deleted_at IS NULL;
