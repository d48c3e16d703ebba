-- The drawing scale of PDF pages: real-world units per printed unit.
CREATE TABLE IF NOT EXISTS byggesak_page_scale (
  id TEXT PRIMARY KEY,
  attachment_id TEXT NOT NULL REFERENCES byggesak_slot_attachments(id),
  page_index INTEGER NOT NULL,
  ratio REAL NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (attachment_id, page_index)
);

CREATE INDEX IF NOT EXISTS byggesak_page_scale_attachment_id
  ON byggesak_page_scale(attachment_id);
