-- Pins: references captured outside the program, waiting to be used.
CREATE TABLE IF NOT EXISTS pins (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('link', 'image', 'product')),
  url TEXT,
  title TEXT,
  image_url TEXT,
  image_hash TEXT REFERENCES images(hash),
  data TEXT NOT NULL DEFAULT '{}',
  consumed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS pins_unconsumed ON pins(created_at) WHERE deleted_at IS NULL AND consumed_at IS NULL;
