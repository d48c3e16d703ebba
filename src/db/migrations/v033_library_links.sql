-- The link to the product library (another database: no foreign key).
ALTER TABLE products ADD COLUMN library_asset_id TEXT;
ALTER TABLE alternatives ADD COLUMN library_asset_id TEXT;
