-- Slot types; a slot made for an official form opens in the form tool.
ALTER TABLE byggesak_slots ADD COLUMN type TEXT NOT NULL DEFAULT 'file';

UPDATE byggesak_slots SET type = 'form' WHERE source_url IS NOT NULL;
