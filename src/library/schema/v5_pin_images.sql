-- The ordered image gallery of a pin; position 0 is the hero.
CREATE TABLE pin_images (
  pin_id TEXT NOT NULL REFERENCES pins(id) ON DELETE CASCADE,
  hash TEXT NOT NULL REFERENCES images(hash),
  position INTEGER NOT NULL DEFAULT 0,
  source_url TEXT,
  downloaded_at TEXT NOT NULL,
  retry_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (pin_id, hash)
);

CREATE INDEX pin_images_pin_pos ON pin_images(pin_id, position);
