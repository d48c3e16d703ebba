-- Per-case settings of key-date categories (the categories live in the library).
CREATE TABLE IF NOT EXISTS byggesak_case_date_settings (
  case_id TEXT NOT NULL,
  category_id TEXT NOT NULL,
  date_value TEXT,
  hidden INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (case_id, category_id)
);
