-- Tolerance for goal comparison (percent of the goal; NULL: exact match).
ALTER TABLE field_defs ADD COLUMN tolerance_pct REAL;
