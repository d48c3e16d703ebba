-- Waste from pattern repeat and installation pattern.
ALTER TABLE alternatives ADD COLUMN pattern_repeat_mm REAL;
ALTER TABLE alternatives ADD COLUMN pattern_match_type TEXT;
ALTER TABLE products ADD COLUMN installation_pattern TEXT;
