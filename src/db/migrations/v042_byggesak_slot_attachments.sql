-- Files attached to slots.
CREATE TABLE IF NOT EXISTS byggesak_slot_attachments (
  id TEXT PRIMARY KEY,
  slot_id TEXT NOT NULL REFERENCES byggesak_slots(id),
  kind TEXT NOT NULL DEFAULT 'blob',
  blob_hash TEXT,
  file_name TEXT,
  artifact_type TEXT,
  artifact_id TEXT,
  revision_label TEXT,
  ordinal INTEGER NOT NULL DEFAULT 1,
  is_current INTEGER NOT NULL DEFAULT 1,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE INDEX IF NOT EXISTS byggesak_slot_attachments_slot_id
  ON byggesak_slot_attachments(slot_id) WHERE deleted_at IS NULL;

ALTER TABLE byggesak_slots ADD COLUMN current_attachment_id TEXT REFERENCES byggesak_slot_attachments(id);
