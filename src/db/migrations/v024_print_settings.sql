-- Print settings of the project (JSON; NULL means the interface's defaults).
ALTER TABLE project ADD COLUMN print_settings TEXT;
