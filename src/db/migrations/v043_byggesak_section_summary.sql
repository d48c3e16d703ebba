-- A section summary.
ALTER TABLE byggesak_sections ADD COLUMN summary TEXT;
