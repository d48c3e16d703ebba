-- Initial schema.

CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE project (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  client_name TEXT,
  currency TEXT NOT NULL DEFAULT 'EUR',
  language TEXT NOT NULL DEFAULT 'en',
  cover_image_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);

CREATE TRIGGER project_singleton_insert
BEFORE INSERT ON project
WHEN (SELECT COUNT(*) FROM project WHERE deleted_at IS NULL) >= 1
BEGIN
  SELECT RAISE(ABORT, 'mosk:only-one-project-per-file');
END;

CREATE TABLE local_user (
  id TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  email TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE products (
  id TEXT PRIMARY KEY,
  ref_code TEXT,
  name TEXT NOT NULL,
  category TEXT,
  room TEXT,
  position REAL NOT NULL DEFAULT 0,
  spec_json TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT 'draft',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);
CREATE INDEX idx_products_position ON products(position) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_room ON products(room) WHERE deleted_at IS NULL;
CREATE INDEX idx_products_ref_code ON products(ref_code) WHERE deleted_at IS NULL;

CREATE TABLE alternatives (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  manufacturer TEXT,
  model TEXT,
  unit_price REAL,
  currency TEXT NOT NULL DEFAULT 'EUR',
  qty REAL NOT NULL DEFAULT 1,
  unit TEXT,
  notes TEXT,
  spec_json TEXT NOT NULL DEFAULT '{}',
  position REAL NOT NULL DEFAULT 0,
  is_chosen INTEGER NOT NULL DEFAULT 0,
  vote_count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);
CREATE INDEX idx_alternatives_product ON alternatives(product_id, position) WHERE deleted_at IS NULL;

CREATE TABLE schemes (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);

CREATE TABLE scheme_items (
  id TEXT PRIMARY KEY,
  scheme_id TEXT NOT NULL REFERENCES schemes(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  alternative_id TEXT NOT NULL REFERENCES alternatives(id) ON DELETE CASCADE,
  overrides_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);
CREATE INDEX idx_scheme_items_scheme ON scheme_items(scheme_id) WHERE deleted_at IS NULL;
CREATE INDEX idx_scheme_items_product ON scheme_items(product_id) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX idx_scheme_items_unique ON scheme_items(scheme_id, product_id, alternative_id)
  WHERE deleted_at IS NULL;

CREATE TABLE board_assets (
  id TEXT PRIMARY KEY,
  mime_type TEXT NOT NULL,
  width INTEGER,
  height INTEGER,
  size_bytes INTEGER NOT NULL,
  blob BLOB NOT NULL,
  hash_sha256 TEXT NOT NULL UNIQUE,
  source_url TEXT,
  created_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo'
);
CREATE INDEX idx_board_assets_hash ON board_assets(hash_sha256);

CREATE TABLE board_items (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  asset_id TEXT REFERENCES board_assets(id),
  x REAL NOT NULL,
  y REAL NOT NULL,
  width REAL,
  height REAL,
  rotation REAL NOT NULL DEFAULT 0,
  z_order INTEGER NOT NULL DEFAULT 0,
  data_json TEXT NOT NULL DEFAULT '{}',
  locked INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);
CREATE INDEX idx_board_items_zorder ON board_items(z_order) WHERE deleted_at IS NULL;

CREATE TABLE budget_items (
  id TEXT PRIMARY KEY,
  product_id TEXT REFERENCES products(id) ON DELETE SET NULL,
  alternative_id TEXT REFERENCES alternatives(id) ON DELETE SET NULL,
  scheme_id TEXT REFERENCES schemes(id) ON DELETE SET NULL,
  category TEXT,
  description TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 1,
  unit TEXT,
  unit_price REAL NOT NULL DEFAULT 0,
  currency TEXT NOT NULL DEFAULT 'EUR',
  total REAL,
  notes TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);
CREATE INDEX idx_budget_items_product ON budget_items(product_id) WHERE deleted_at IS NULL;

CREATE TABLE attachments (
  id TEXT PRIMARY KEY,
  parent_type TEXT NOT NULL,
  parent_id TEXT NOT NULL,
  name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  blob BLOB NOT NULL,
  hash_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT
);
CREATE INDEX idx_attachments_parent ON attachments(parent_type, parent_id) WHERE deleted_at IS NULL;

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

CREATE TABLE schedule_phases (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  start_date TEXT,
  end_date TEXT,
  color TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);

CREATE TABLE milestones (
  id TEXT PRIMARY KEY,
  phase_id TEXT REFERENCES schedule_phases(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  date TEXT,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);

CREATE TABLE dependencies (
  id TEXT PRIMARY KEY,
  from_phase_id TEXT REFERENCES schedule_phases(id) ON DELETE CASCADE,
  to_phase_id TEXT REFERENCES schedule_phases(id) ON DELETE CASCADE,
  type TEXT NOT NULL DEFAULT 'finish_to_start',
  lag_days INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);

CREATE TABLE library_refs (
  id TEXT PRIMARY KEY,
  library_item_id TEXT NOT NULL,
  placement_type TEXT NOT NULL,
  placed_at TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  source_version INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);

CREATE TABLE sync_state (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE sync_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT NOT NULL,
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  op TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  synced_at TEXT
);

CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  description TEXT,
  category TEXT,
  status TEXT NOT NULL DEFAULT 'todo',
  product_id TEXT REFERENCES products(id) ON DELETE SET NULL,
  phase_id TEXT REFERENCES schedule_phases(id) ON DELETE SET NULL,
  due_date TEXT,
  position REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  client_id TEXT
);
CREATE INDEX idx_tasks_status ON tasks(status) WHERE deleted_at IS NULL;
