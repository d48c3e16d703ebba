-- Clippings and the image bytes they point at, stored once per content hash.
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE images (
  hash TEXT PRIMARY KEY,
  mime TEXT NOT NULL,
  width INTEGER,
  height INTEGER,
  bytes BLOB NOT NULL,
  source_url TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE pins (
  id TEXT PRIMARY KEY,
  cloud_clip_id TEXT UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('link', 'image', 'product')),
  url TEXT,
  title TEXT,
  image_url TEXT,
  image_hash TEXT REFERENCES images(hash),
  image_download_failed INTEGER NOT NULL DEFAULT 0,
  image_retry_count INTEGER NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT '{}',
  consumed_at TEXT,
  dismissed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX pins_unconsumed ON pins(created_at DESC) WHERE consumed_at IS NULL AND dismissed_at IS NULL;
CREATE INDEX pins_cloud_clip_id ON pins(cloud_clip_id);
