-- Clip metadata on alternatives, image galleries and documents.
ALTER TABLE alternatives ADD COLUMN sku TEXT;
ALTER TABLE alternatives ADD COLUMN supplier TEXT;
ALTER TABLE alternatives ADD COLUMN collection TEXT;
ALTER TABLE alternatives ADD COLUMN source_url TEXT;
ALTER TABLE alternatives ADD COLUMN dims_raw TEXT;
ALTER TABLE alternatives ADD COLUMN dims_unit TEXT;
ALTER TABLE alternatives ADD COLUMN width_mm REAL;
ALTER TABLE alternatives ADD COLUMN height_mm REAL;
ALTER TABLE alternatives ADD COLUMN depth_mm REAL;
ALTER TABLE alternatives ADD COLUMN thickness_mm REAL;
ALTER TABLE alternatives ADD COLUMN diameter_mm REAL;
ALTER TABLE alternatives ADD COLUMN weight_kg REAL;
ALTER TABLE alternatives ADD COLUMN coverage_per_unit REAL;
ALTER TABLE alternatives ADD COLUMN coverage_unit TEXT;
ALTER TABLE alternatives ADD COLUMN material TEXT;
ALTER TABLE alternatives ADD COLUMN finish TEXT;
ALTER TABLE alternatives ADD COLUMN color TEXT;
ALTER TABLE alternatives ADD COLUMN country_of_origin TEXT;
ALTER TABLE alternatives ADD COLUMN description TEXT;
ALTER TABLE alternatives ADD COLUMN clip_note TEXT;
ALTER TABLE alternatives ADD COLUMN lead_time TEXT;
ALTER TABLE alternatives ADD COLUMN epd_url TEXT;
ALTER TABLE alternatives ADD COLUMN epd_number TEXT;
ALTER TABLE alternatives ADD COLUMN gwp_kg_co2 REAL;
ALTER TABLE alternatives ADD COLUMN recycled_content_pct REAL;
ALTER TABLE alternatives ADD COLUMN certifications_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE alternatives ADD COLUMN ai_tags_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE alternatives ADD COLUMN ai_filled_fields TEXT NOT NULL DEFAULT '[]';
ALTER TABLE alternatives ADD COLUMN clip_source TEXT;
ALTER TABLE alternatives ADD COLUMN cloud_clip_id TEXT;
CREATE INDEX IF NOT EXISTS idx_alternatives_cloud_clip ON alternatives(cloud_clip_id) WHERE cloud_clip_id IS NOT NULL;

CREATE TABLE alternative_images (
  alt_id TEXT NOT NULL REFERENCES alternatives(id) ON DELETE CASCADE,
  hash TEXT NOT NULL REFERENCES images(hash),
  position INTEGER NOT NULL DEFAULT 0,
  source_url TEXT,
  downloaded_at TEXT NOT NULL,
  retry_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (alt_id, hash)
);
CREATE INDEX alt_images_alt_pos ON alternative_images(alt_id, position);

DROP INDEX IF EXISTS idx_attachments_parent;
DROP TABLE IF EXISTS attachments;

CREATE TABLE attachments (
  hash TEXT PRIMARY KEY,
  mime TEXT NOT NULL,
  bytes BLOB NOT NULL,
  source_url TEXT,
  page_count INTEGER,
  byte_size INTEGER NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE alternative_documents (
  alt_id TEXT NOT NULL REFERENCES alternatives(id) ON DELETE CASCADE,
  hash TEXT NOT NULL REFERENCES attachments(hash),
  kind TEXT NOT NULL DEFAULT 'other' CHECK (kind IN ('datasheet', 'spec', 'epd', 'install', 'warranty', 'other')),
  label TEXT,
  source_url TEXT,
  position INTEGER NOT NULL DEFAULT 0,
  downloaded_at TEXT NOT NULL,
  PRIMARY KEY (alt_id, hash)
);
CREATE INDEX alt_docs_alt_pos ON alternative_documents(alt_id, position);
