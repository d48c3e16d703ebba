-- Task lists, their fields and groups, and tasks.
DROP INDEX IF EXISTS idx_tasks_status;
DROP TABLE IF EXISTS tasks;

CREATE TABLE IF NOT EXISTS task_lists (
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

CREATE TABLE IF NOT EXISTS task_fields (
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
CREATE INDEX IF NOT EXISTS task_fields_list_id ON task_fields(list_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS task_groups (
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
CREATE INDEX IF NOT EXISTS task_groups_list_id ON task_groups(list_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  list_id TEXT NOT NULL REFERENCES task_lists(id),
  parent_task_id TEXT REFERENCES tasks(id),
  group_id TEXT REFERENCES task_groups(id),
  title TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  position REAL NOT NULL DEFAULT 1.0,
  field_values TEXT NOT NULL DEFAULT '{}',
  remote_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS tasks_list_id ON tasks(list_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS tasks_parent_task_id ON tasks(parent_task_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS tasks_group_id ON tasks(group_id) WHERE deleted_at IS NULL;
