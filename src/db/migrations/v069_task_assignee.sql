-- The person a task is assigned to, as a plain label.
ALTER TABLE tasks ADD COLUMN assignee_name TEXT;
