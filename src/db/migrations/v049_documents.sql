-- Written documents.
CREATE TABLE IF NOT EXISTS documents (
  id TEXT PRIMARY KEY,
  slot_id TEXT REFERENCES byggesak_slots(id),
  template_id TEXT,
  title TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'freeform',
  numbering_style TEXT NOT NULL DEFAULT '1.',
  content_json TEXT NOT NULL DEFAULT '{"type":"doc","content":[]}',
  print_settings TEXT,
  position REAL NOT NULL DEFAULT 1.0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE INDEX IF NOT EXISTS documents_slot_id
  ON documents(slot_id) WHERE deleted_at IS NULL;

ALTER TABLE byggesak_slots ADD COLUMN current_document_id TEXT REFERENCES documents(id);
