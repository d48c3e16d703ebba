-- The status of a cell, set by hand.
ALTER TABLE presentation_cells ADD COLUMN status TEXT NOT NULL DEFAULT 'draft';
