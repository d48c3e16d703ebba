-- Section notes.
ALTER TABLE byggesak_sections ADD COLUMN notes TEXT;
