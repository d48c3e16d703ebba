-- PDF form filling.
ALTER TABLE images ADD COLUMN pdf_form_type TEXT CHECK (pdf_form_type IN ('none', 'acroform', 'xfa'));

CREATE TABLE IF NOT EXISTS byggesak_form_values (
  attachment_id TEXT PRIMARY KEY REFERENCES byggesak_slot_attachments(id),
  values_json TEXT NOT NULL DEFAULT '{}',
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT 'solo'
);
