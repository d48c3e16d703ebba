-- Permit date categories; the built-in ids are the permit case's own date
-- columns and its review track.
CREATE TABLE IF NOT EXISTS byggesak_date_categories (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  origin TEXT NOT NULL DEFAULT 'custom',
  note TEXT,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

INSERT OR IGNORE INTO byggesak_date_categories (id, name, origin, note, position, created_at, updated_at) VALUES
  ('neighbor_notice_sent_date', 'Neighbor Notice Sent', 'builtin', NULL, 0, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z'),
  ('application_submitted_date', 'Application Submitted', 'builtin', NULL, 1, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z'),
  ('supplement_requested_date', 'Supplement Requested', 'builtin', NULL, 2, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z'),
  ('supplement_provided_date', 'Supplement Provided', 'builtin', NULL, 3, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z'),
  ('extended_processing_deadline_date', 'Extended Processing Deadline', 'builtin', NULL, 4, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z'),
  ('permit_granted_date', 'Permit Granted', 'builtin', NULL, 5, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z'),
  ('review_track', 'Review Track', 'builtin', NULL, 6, '2026-07-18T00:00:00Z', '2026-07-18T00:00:00Z');
