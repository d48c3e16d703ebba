-- The overhead store's first schema: its own change log and meta, and the
-- four task tables with the project file's columns (no schedule here, so
-- tasks.schedule_item_id references nothing and has no index).
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT NOT NULL,
  user_id TEXT NOT NULL DEFAULT 'solo',
  client_id TEXT,
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  op TEXT NOT NULL,
  field TEXT,
  old_value TEXT,
  new_value TEXT,
  source TEXT NOT NULL DEFAULT 'manual',
  batch_id TEXT
);
CREATE INDEX idx_events_ts ON events(ts);
CREATE INDEX idx_events_row ON events(table_name, row_id);
CREATE INDEX idx_events_batch ON events(batch_id);

CREATE TABLE task_lists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 1.0,
  view_config TEXT NOT NULL DEFAULT '{}',
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);

CREATE TABLE task_fields (
  id TEXT PRIMARY KEY,
  list_id TEXT NOT NULL REFERENCES task_lists(id),
  key TEXT NOT NULL,
  label TEXT NOT NULL,
  type TEXT NOT NULL,
  options TEXT NOT NULL DEFAULT '{}',
  position REAL NOT NULL DEFAULT 1.0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX task_fields_list_id ON task_fields(list_id) WHERE deleted_at IS NULL;

CREATE TABLE task_groups (
  id TEXT PRIMARY KEY,
  list_id TEXT NOT NULL REFERENCES task_lists(id),
  name TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 1.0,
  collapsed INTEGER NOT NULL DEFAULT 0,
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX task_groups_list_id ON task_groups(list_id) WHERE deleted_at IS NULL;

CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  list_id TEXT NOT NULL REFERENCES task_lists(id),
  parent_task_id TEXT REFERENCES tasks(id),
  group_id TEXT REFERENCES task_groups(id),
  title TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  position REAL NOT NULL DEFAULT 1.0,
  field_values TEXT NOT NULL DEFAULT '{}',
  schedule_item_id TEXT,
  attachments TEXT NOT NULL DEFAULT '[]',
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX tasks_list_id ON tasks(list_id) WHERE deleted_at IS NULL;
CREATE INDEX tasks_parent_task_id ON tasks(parent_task_id) WHERE deleted_at IS NULL;
CREATE INDEX tasks_group_id ON tasks(group_id) WHERE deleted_at IS NULL;
