-- The case type becomes optional; slots get a source address.
-- Sections and slots reference byggesak_cases, so the rows are parked in a
-- copy and inserted back into the rebuilt table under its own name: each
-- insert resolves the references that the drop left pending, which a rename
-- would not. The step runs with foreign-key checks deferred to its end.
CREATE TABLE byggesak_cases_v40_copy AS
  SELECT id, name, case_type, position, remote_id, created_at, updated_at, updated_by, deleted_at
  FROM byggesak_cases;

DROP TABLE byggesak_cases;

CREATE TABLE byggesak_cases (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  case_type TEXT,
  position REAL NOT NULL DEFAULT 1.0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

INSERT INTO byggesak_cases
  (id, name, case_type, position, remote_id, created_at, updated_at, updated_by, deleted_at)
  SELECT id, name, case_type, position, remote_id, created_at, updated_at, updated_by, deleted_at
  FROM byggesak_cases_v40_copy;

DROP TABLE byggesak_cases_v40_copy;

ALTER TABLE byggesak_slots ADD COLUMN source_url TEXT;
