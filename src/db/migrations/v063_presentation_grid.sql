-- The versions presenter: subjects (rows) by versions (columns), with a
-- picture where they cross.
CREATE TABLE presentation_subjects (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);

CREATE INDEX idx_presentation_subjects_position
  ON presentation_subjects(position) WHERE deleted_at IS NULL;

CREATE TABLE presentation_versions (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  position INTEGER NOT NULL,
  amount REAL,
  currency TEXT,
  paid INTEGER NOT NULL DEFAULT 0,
  made_by TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);

CREATE INDEX idx_presentation_versions_position
  ON presentation_versions(position) WHERE deleted_at IS NULL;

CREATE TABLE presentation_cells (
  id TEXT PRIMARY KEY,
  subject_id TEXT NOT NULL REFERENCES presentation_subjects(id) ON DELETE CASCADE,
  version_id TEXT NOT NULL REFERENCES presentation_versions(id) ON DELETE CASCADE,
  image_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT,
  UNIQUE (subject_id, version_id)
);

CREATE INDEX idx_presentation_cells_subject
  ON presentation_cells(subject_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_presentation_cells_version
  ON presentation_cells(version_id) WHERE deleted_at IS NULL;
