-- VAT and markup: project defaults and per-line overrides.
ALTER TABLE project ADD COLUMN vat_rate_pct REAL NOT NULL DEFAULT 25.0;
ALTER TABLE project ADD COLUMN markup_pct REAL NOT NULL DEFAULT 0.0;
ALTER TABLE alternatives ADD COLUMN vat_rate_pct_override REAL;
ALTER TABLE alternatives ADD COLUMN markup_pct_override REAL;
