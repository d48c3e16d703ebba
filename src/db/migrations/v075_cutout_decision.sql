-- The rule that decides whether a photo is cleaned.
ALTER TABLE images ADD COLUMN cutout_skip_reason TEXT;
ALTER TABLE images ADD COLUMN cutout_forced INTEGER NOT NULL DEFAULT 0 CHECK (cutout_forced IN (0, 1));
