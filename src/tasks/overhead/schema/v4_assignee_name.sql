ALTER TABLE tasks ADD COLUMN assignee_name TEXT;
