-- Markup over PDF pages.
CREATE TABLE IF NOT EXISTS byggesak_overlay_elements (
  id TEXT PRIMARY KEY,
  attachment_id TEXT NOT NULL REFERENCES byggesak_slot_attachments(id),
  page_index INTEGER NOT NULL DEFAULT 0,
  type TEXT NOT NULL,
  x REAL NOT NULL,
  y REAL NOT NULL,
  width REAL NOT NULL,
  height REAL NOT NULL,
  z_index INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);

CREATE INDEX IF NOT EXISTS byggesak_overlay_elements_attachment_id
  ON byggesak_overlay_elements(attachment_id) WHERE deleted_at IS NULL;
