-- Permit document categories; the standard ones carry fixed ids so later
-- steps and the permit cases can name them.
CREATE TABLE IF NOT EXISTS byggesak_categories (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  origin TEXT NOT NULL DEFAULT 'custom',
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

INSERT OR IGNORE INTO byggesak_categories (id, name, origin, position, created_at, updated_at) VALUES
  ('structural', 'Structural', 'standard', 0, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('fire_safety', 'Fire Safety', 'standard', 1, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('accessibility', 'Accessibility', 'standard', 2, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('facade', 'Facade', 'standard', 3, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('site_plan', 'Site Plan', 'standard', 4, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('drainage_water', 'Drainage & Water', 'standard', 5, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('energy', 'Energy', 'standard', 6, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('floor_plan', 'Floor Plan', 'standard', 7, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('neighbor', 'Neighbor', 'standard', 8, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z'),
  ('other', 'Other', 'standard', 9, '2026-07-14T00:00:00Z', '2026-07-14T00:00:00Z');
