-- A drafted summary on a product; summary_edited keeps a person's edit from
-- being replaced by a later draft.
ALTER TABLE products ADD COLUMN ai_summary TEXT;
ALTER TABLE products ADD COLUMN summary_edited INTEGER NOT NULL DEFAULT 0;
