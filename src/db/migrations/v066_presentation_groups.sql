-- Groups of rows or columns within a set; one table serves both axes.
CREATE TABLE presentation_groups (
  id TEXT PRIMARY KEY,
  set_id TEXT NOT NULL REFERENCES presentation_sets(id),
  axis TEXT NOT NULL,
  label TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 0,
  collapsed INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);

CREATE INDEX idx_presentation_groups_set_axis
  ON presentation_groups(set_id, axis) WHERE deleted_at IS NULL;

ALTER TABLE presentation_subjects ADD COLUMN group_id TEXT REFERENCES presentation_groups(id);
ALTER TABLE presentation_versions ADD COLUMN group_id TEXT REFERENCES presentation_groups(id);

CREATE INDEX idx_presentation_subjects_group
  ON presentation_subjects(group_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_presentation_versions_group
  ON presentation_versions(group_id) WHERE deleted_at IS NULL;
