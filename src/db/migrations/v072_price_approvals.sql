-- Approved-price snapshots, written once per approval.
CREATE TABLE price_approvals (
  id TEXT PRIMARY KEY,
  approved_at TEXT NOT NULL,
  approved_by TEXT,
  note TEXT,
  superseded_by TEXT REFERENCES price_approvals(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX idx_price_approvals_current
  ON price_approvals(superseded_by) WHERE superseded_by IS NULL;

CREATE TABLE price_approval_lines (
  id TEXT PRIMARY KEY,
  approval_id TEXT NOT NULL REFERENCES price_approvals(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL,
  alternative_id TEXT NOT NULL,
  currency TEXT NOT NULL,
  net_amount REAL NOT NULL,
  markup_pct REAL NOT NULL,
  vat_rate_pct REAL NOT NULL,
  vat_amount REAL NOT NULL,
  gross_amount REAL NOT NULL,
  created_at TEXT NOT NULL
);

CREATE INDEX idx_price_approval_lines_approval ON price_approval_lines(approval_id);
CREATE INDEX idx_price_approval_lines_product ON price_approval_lines(product_id);
