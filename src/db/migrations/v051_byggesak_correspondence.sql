-- Correspondence of a case.
CREATE TABLE IF NOT EXISTS byggesak_correspondence (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES byggesak_cases(id),
  slot_id TEXT REFERENCES byggesak_slots(id),
  direction TEXT NOT NULL,
  counterpart TEXT,
  correspondence_date TEXT NOT NULL,
  note TEXT,
  blob_hash TEXT,
  file_name TEXT,
  file_mime TEXT,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE INDEX IF NOT EXISTS byggesak_correspondence_case_id
  ON byggesak_correspondence(case_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS byggesak_correspondence_slot_id
  ON byggesak_correspondence(slot_id) WHERE deleted_at IS NULL AND slot_id IS NOT NULL;
