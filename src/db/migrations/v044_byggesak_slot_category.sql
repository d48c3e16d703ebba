-- A slot category from the library (another file, so no foreign key).
ALTER TABLE byggesak_slots ADD COLUMN category_id TEXT;
ALTER TABLE byggesak_slots ADD COLUMN category_name TEXT;
