-- Frames as parents of board items.
ALTER TABLE board_items ADD COLUMN parent_id TEXT REFERENCES board_items(id) ON DELETE CASCADE;
ALTER TABLE board_items ADD COLUMN child_order REAL NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS board_items_parent_id ON board_items(parent_id)
  WHERE parent_id IS NOT NULL AND deleted_at IS NULL;
