-- Due date and priority of tasks.
ALTER TABLE tasks ADD COLUMN due_date TEXT;
ALTER TABLE tasks ADD COLUMN priority TEXT;
