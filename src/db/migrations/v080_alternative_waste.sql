-- An alternative's own waste.
ALTER TABLE alternatives ADD COLUMN waste_pct_override REAL;
