-- The PDF text cache's first schema: one row per file (by content hash) whose
-- text extraction ran to completion, and one row per page that had text. The
-- cache is read by exact hash, never matched, so these are plain tables.
CREATE TABLE pdf_text_documents (
  hash TEXT PRIMARY KEY,
  page_count INTEGER NOT NULL,
  char_count INTEGER NOT NULL,
  extracted_at TEXT NOT NULL
);

CREATE TABLE pdf_text_pages (
  hash TEXT NOT NULL REFERENCES pdf_text_documents(hash),
  page_index INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (hash, page_index)
);
