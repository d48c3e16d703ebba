-- Board items of type frame. Nothing else refers to board_items yet, so the
-- rename cannot rewrite another table's foreign keys.
ALTER TABLE board_items RENAME TO board_items_v9;

CREATE TABLE board_items (
  id TEXT PRIMARY KEY,
  board_id TEXT NOT NULL REFERENCES boards(id),
  type TEXT NOT NULL CHECK (type IN ('image', 'text', 'product', 'shape', 'frame')),
  x REAL NOT NULL DEFAULT 0,
  y REAL NOT NULL DEFAULT 0,
  width REAL NOT NULL DEFAULT 200,
  height REAL NOT NULL DEFAULT 150,
  z_index INTEGER NOT NULL DEFAULT 0,
  rotation REAL NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);

INSERT INTO board_items (id, board_id, type, x, y, width, height, z_index, rotation, data, created_at, updated_at,
                         deleted_at)
SELECT id, board_id, type, x, y, width, height, z_index, rotation, data, created_at, updated_at, deleted_at
FROM board_items_v9;

DROP TABLE board_items_v9;

CREATE INDEX IF NOT EXISTS board_items_board_id ON board_items(board_id) WHERE deleted_at IS NULL;
