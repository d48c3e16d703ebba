-- Building-permit cases.
CREATE TABLE IF NOT EXISTS byggesak_cases (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  case_type TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 1.0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
