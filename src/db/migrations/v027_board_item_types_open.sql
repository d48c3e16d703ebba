-- No database check on board item types. board_items still refers only to
-- itself, so the rename rewrites no other table's foreign keys.
ALTER TABLE board_items RENAME TO board_items_v26;

CREATE TABLE board_items (
  id TEXT PRIMARY KEY,
  board_id TEXT NOT NULL REFERENCES boards(id),
  type TEXT NOT NULL,
  x REAL NOT NULL DEFAULT 0,
  y REAL NOT NULL DEFAULT 0,
  width REAL NOT NULL DEFAULT 200,
  height REAL NOT NULL DEFAULT 150,
  z_index INTEGER NOT NULL DEFAULT 0,
  rotation REAL NOT NULL DEFAULT 0,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  parent_id TEXT REFERENCES board_items(id) ON DELETE CASCADE,
  child_order REAL NOT NULL DEFAULT 0,
  render_quality TEXT
);

INSERT INTO board_items (id, board_id, type, x, y, width, height, z_index, rotation, data, created_at, updated_at,
                         deleted_at, parent_id, child_order, render_quality)
SELECT id, board_id, type, x, y, width, height, z_index, rotation, data, created_at, updated_at, deleted_at,
       parent_id, child_order, render_quality
FROM board_items_v26;

DROP TABLE board_items_v26;

CREATE INDEX IF NOT EXISTS board_items_board_id ON board_items(board_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS board_items_parent_id ON board_items(parent_id)
  WHERE parent_id IS NOT NULL AND deleted_at IS NULL;
