-- Requirements: a field of a product may be judged on every alternative.
ALTER TABLE product_fields ADD COLUMN req_priority TEXT CHECK (req_priority IN ('must', 'preferred'));
ALTER TABLE product_fields ADD COLUMN req_rule TEXT CHECK (req_rule IN ('is', 'atLeast', 'atMost'));
ALTER TABLE products ADD COLUMN requirement_note TEXT;
