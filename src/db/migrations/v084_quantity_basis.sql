-- The numbers a product's quantity rests on.
ALTER TABLE products ADD COLUMN ceiling_height_mm REAL;
ALTER TABLE products ADD COLUMN wallpaper_trim_mm REAL;
ALTER TABLE products ADD COLUMN deduction_limit_m2 REAL;
