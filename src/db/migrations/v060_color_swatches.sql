-- Saved colour swatches of the project.
CREATE TABLE IF NOT EXISTS color_swatches (
  id TEXT PRIMARY KEY,
  hex TEXT NOT NULL,
  name TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (hex)
);
