-- Cutouts in the image store.
ALTER TABLE images ADD COLUMN kind TEXT NOT NULL DEFAULT 'original' CHECK (kind IN ('original', 'cutout'));
ALTER TABLE images ADD COLUMN parent_hash TEXT REFERENCES images(hash);
ALTER TABLE images ADD COLUMN cutout_method TEXT;
CREATE INDEX idx_images_parent ON images(parent_hash) WHERE kind = 'cutout';
