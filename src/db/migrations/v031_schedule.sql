-- The schedule: calendars, items, dependencies and baselines. Computed dates
-- are never stored; no calendar is seeded.
CREATE TABLE IF NOT EXISTS calendars (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  work_week TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE TABLE IF NOT EXISTS calendar_exceptions (
  id TEXT PRIMARY KEY,
  calendar_id TEXT NOT NULL REFERENCES calendars(id),
  date TEXT NOT NULL,
  working INTEGER NOT NULL,
  label TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS calendar_exceptions_calendar_id ON calendar_exceptions(calendar_id)
  WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS schedule_items (
  id TEXT PRIMARY KEY,
  parent_id TEXT REFERENCES schedule_items(id),
  kind TEXT NOT NULL DEFAULT 'activity',
  name TEXT NOT NULL,
  wbs_code TEXT,
  position REAL NOT NULL DEFAULT 1.0,
  color TEXT,
  gate_kind TEXT,
  gate_status TEXT,
  gate_date TEXT,
  planned_start TEXT,
  duration_days INTEGER,
  calendar_id TEXT REFERENCES calendars(id),
  constraint_type TEXT,
  constraint_date TEXT,
  actual_start TEXT,
  actual_finish TEXT,
  pct_complete REAL NOT NULL DEFAULT 0,
  remaining_days INTEGER,
  notes TEXT,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS schedule_items_parent_id ON schedule_items(parent_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS schedule_dependencies (
  id TEXT PRIMARY KEY,
  pred_id TEXT NOT NULL REFERENCES schedule_items(id),
  succ_id TEXT NOT NULL REFERENCES schedule_items(id),
  type TEXT NOT NULL DEFAULT 'FS',
  lag_days INTEGER NOT NULL DEFAULT 0,
  lag_elapsed INTEGER NOT NULL DEFAULT 0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS schedule_dependencies_pred_id ON schedule_dependencies(pred_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS schedule_dependencies_succ_id ON schedule_dependencies(succ_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS schedule_baselines (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  captured_at TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE TABLE IF NOT EXISTS schedule_baseline_bars (
  baseline_id TEXT NOT NULL REFERENCES schedule_baselines(id),
  item_id TEXT NOT NULL REFERENCES schedule_items(id),
  bl_start TEXT,
  bl_finish TEXT,
  bl_duration_days INTEGER,
  PRIMARY KEY (baseline_id, item_id)
);

ALTER TABLE tasks ADD COLUMN schedule_item_id TEXT REFERENCES schedule_items(id);
CREATE INDEX IF NOT EXISTS tasks_schedule_item_id ON tasks(schedule_item_id) WHERE deleted_at IS NULL;
