-- Render quality on boards: a board-wide default and a per-item override.
ALTER TABLE boards ADD COLUMN render_quality TEXT NOT NULL DEFAULT 'full';
ALTER TABLE board_items ADD COLUMN render_quality TEXT;
