-- Assets the user filed for reuse across projects.
CREATE TABLE filed_assets (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('image', 'alternative', 'product')),
  name TEXT NOT NULL,
  image_hash TEXT REFERENCES images(hash),
  data TEXT NOT NULL DEFAULT '{}',
  source_note TEXT,
  dismissed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX filed_assets_active ON filed_assets(kind, created_at DESC) WHERE dismissed_at IS NULL;
