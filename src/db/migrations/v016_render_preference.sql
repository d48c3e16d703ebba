-- Per-image choice between the original and its cutout.
ALTER TABLE images ADD COLUMN render_preference TEXT NOT NULL DEFAULT 'auto'
  CHECK (render_preference IN ('auto', 'original'));
