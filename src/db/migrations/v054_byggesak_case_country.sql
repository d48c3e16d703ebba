-- The jurisdiction of a case.
ALTER TABLE byggesak_cases ADD COLUMN country TEXT NOT NULL DEFAULT 'NO';
