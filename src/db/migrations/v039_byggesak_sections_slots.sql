-- Sections and checklist slots of a case.
CREATE TABLE IF NOT EXISTS byggesak_sections (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES byggesak_cases(id),
  name TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 1.0,
  collapsed INTEGER NOT NULL DEFAULT 0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE INDEX IF NOT EXISTS byggesak_sections_case_id
  ON byggesak_sections(case_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS byggesak_slots (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES byggesak_cases(id),
  section_id TEXT REFERENCES byggesak_sections(id),
  title TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  applicability TEXT NOT NULL DEFAULT 'required',
  applicability_note TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  notes TEXT,
  position REAL NOT NULL DEFAULT 1.0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE INDEX IF NOT EXISTS byggesak_slots_case_id
  ON byggesak_slots(case_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS byggesak_slots_section_id
  ON byggesak_slots(section_id) WHERE deleted_at IS NULL;
