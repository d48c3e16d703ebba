-- How many of a project's permit attachments had no extracted text when it
-- was last indexed, so a project with unread documents is never "clean".
ALTER TABLE indexed_projects ADD COLUMN unread_pdf_count INTEGER NOT NULL DEFAULT 0;
