-- Product images (a hash in images, kept as plain text).
ALTER TABLE products ADD COLUMN image_hash TEXT;
