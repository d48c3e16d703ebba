-- Presentations: named mixes of room-to-scheme choices.
CREATE TABLE presentations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 0.0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX idx_presentations_active ON presentations(position) WHERE deleted_at IS NULL;

CREATE TABLE presentation_rooms (
  id TEXT PRIMARY KEY,
  presentation_id TEXT NOT NULL REFERENCES presentations(id) ON DELETE CASCADE,
  room TEXT NOT NULL,
  scheme_id TEXT NOT NULL REFERENCES schemes(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (presentation_id, room)
);
CREATE INDEX idx_presentation_rooms_pres ON presentation_rooms(presentation_id);
