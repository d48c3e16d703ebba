-- Where a section came from.
ALTER TABLE byggesak_sections ADD COLUMN origin TEXT NOT NULL DEFAULT 'custom';
