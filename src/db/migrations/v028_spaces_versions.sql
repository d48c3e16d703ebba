-- Spaces and versions. The room columns and tables stay and remain readable.
CREATE TABLE spaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'room',
  parent_id TEXT REFERENCES spaces(id) ON DELETE CASCADE,
  depth INTEGER NOT NULL DEFAULT 0,
  path TEXT NOT NULL DEFAULT '',
  prefix TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);
CREATE INDEX idx_spaces_parent ON spaces(parent_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_spaces_path ON spaces(path) WHERE deleted_at IS NULL;
CREATE INDEX idx_spaces_siblings ON spaces(parent_id, position) WHERE deleted_at IS NULL;

ALTER TABLE products ADD COLUMN space_id TEXT REFERENCES spaces(id);
CREATE INDEX idx_products_space ON products(space_id) WHERE deleted_at IS NULL;

ALTER TABLE schemes ADD COLUMN space_id TEXT REFERENCES spaces(id);
CREATE INDEX idx_schemes_space ON schemes(space_id) WHERE deleted_at IS NULL;

CREATE TABLE presentation_spaces (
  id TEXT PRIMARY KEY,
  presentation_id TEXT NOT NULL REFERENCES presentations(id) ON DELETE CASCADE,
  space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  scheme_id TEXT NOT NULL REFERENCES schemes(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (presentation_id, space_id)
);
CREATE INDEX idx_presentation_spaces_pres ON presentation_spaces(presentation_id);

CREATE TABLE versions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  ordinal INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'current',
  presentation_id TEXT REFERENCES presentations(id) ON DELETE SET NULL,
  note TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);
CREATE INDEX idx_versions_ordinal ON versions(ordinal) WHERE deleted_at IS NULL;
