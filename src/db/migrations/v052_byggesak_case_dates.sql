-- The dates that drive a case's statutory deadlines.
ALTER TABLE byggesak_cases ADD COLUMN neighbor_notice_sent_date TEXT;
ALTER TABLE byggesak_cases ADD COLUMN application_submitted_date TEXT;
ALTER TABLE byggesak_cases ADD COLUMN supplement_requested_date TEXT;
ALTER TABLE byggesak_cases ADD COLUMN supplement_provided_date TEXT;
ALTER TABLE byggesak_cases ADD COLUMN extended_processing_deadline_date TEXT;
ALTER TABLE byggesak_cases ADD COLUMN permit_granted_date TEXT;
ALTER TABLE byggesak_cases ADD COLUMN review_track TEXT;
