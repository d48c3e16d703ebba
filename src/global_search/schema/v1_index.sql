-- The cross-project index's first schema: one bookkeeping row per indexed
-- project file, and one full-text table for the records of every project,
-- each row tagged with its project's path. Only the two texts are matched;
-- the other columns carry what a hit shows and where it leads.
CREATE TABLE indexed_projects (
  path TEXT PRIMARY KEY,
  project_name TEXT NOT NULL,
  file_size INTEGER NOT NULL,
  file_mtime TEXT NOT NULL,
  indexed_at TEXT NOT NULL
);

CREATE VIRTUAL TABLE search_index USING fts5(
  project_path UNINDEXED,
  kind UNINDEXED,
  ref_id UNINDEXED,
  title UNINDEXED,
  context UNINDEXED,
  landing_json UNINDEXED,
  primary_text,
  secondary_text,
  tokenize = 'unicode61 remove_diacritics 0'
);
