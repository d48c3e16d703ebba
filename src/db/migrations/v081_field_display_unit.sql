-- A display unit per field.
ALTER TABLE field_defs ADD COLUMN display_unit TEXT;
