-- Where the review track came from.
ALTER TABLE byggesak_cases ADD COLUMN review_track_source TEXT;
