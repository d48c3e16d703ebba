-- Contingency: one percentage on the total; approvals taken before read NULL.
ALTER TABLE project ADD COLUMN contingency_pct REAL NOT NULL DEFAULT 0.0;
ALTER TABLE price_approvals ADD COLUMN contingency_pct REAL;
ALTER TABLE price_approvals ADD COLUMN contingency_total REAL;
ALTER TABLE price_approvals ADD COLUMN contingency_vat_total REAL;
