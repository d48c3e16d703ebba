-- Rotation of markup elements, in degrees.
ALTER TABLE byggesak_overlay_elements ADD COLUMN rotation REAL NOT NULL DEFAULT 0;
