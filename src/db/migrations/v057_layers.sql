-- Layers on boards and on PDF markup.
CREATE TABLE IF NOT EXISTS board_layers (
  id TEXT PRIMARY KEY,
  board_id TEXT NOT NULL REFERENCES boards(id),
  name TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 0,
  visible INTEGER NOT NULL DEFAULT 1,
  locked INTEGER NOT NULL DEFAULT 0,
  printable INTEGER NOT NULL DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE INDEX IF NOT EXISTS board_layers_board_id
  ON board_layers(board_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS byggesak_overlay_layers (
  id TEXT PRIMARY KEY,
  attachment_id TEXT NOT NULL REFERENCES byggesak_slot_attachments(id),
  name TEXT NOT NULL,
  position REAL NOT NULL DEFAULT 0,
  visible INTEGER NOT NULL DEFAULT 1,
  locked INTEGER NOT NULL DEFAULT 0,
  printable INTEGER NOT NULL DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo',
  deleted_at TEXT,
  remote_id TEXT
);

CREATE INDEX IF NOT EXISTS byggesak_overlay_layers_attachment_id
  ON byggesak_overlay_layers(attachment_id) WHERE deleted_at IS NULL;

ALTER TABLE board_items ADD COLUMN layer_id TEXT REFERENCES board_layers(id);
ALTER TABLE byggesak_overlay_elements ADD COLUMN layer_id TEXT REFERENCES byggesak_overlay_layers(id);
