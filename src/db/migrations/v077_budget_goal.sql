-- A budget goal per product.
ALTER TABLE products ADD COLUMN budget_goal_amount REAL;
ALTER TABLE products ADD COLUMN budget_goal_basis TEXT CHECK (budget_goal_basis IN ('line', 'unit'));
ALTER TABLE products ADD COLUMN budget_goal_incl_vat INTEGER NOT NULL DEFAULT 1;
