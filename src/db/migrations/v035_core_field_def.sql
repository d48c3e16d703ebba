-- The core field definition "Lead time".
INSERT INTO field_defs (id, scope, key, label, type, unit, options, goal_bearing, position, created_at, updated_at)
VALUES ('fd_core_lead_time', 'core', 'lead_time', 'Lead time', 'text', NULL, '{}', 0, 1,
        '2026-07-07T00:00:00Z', '2026-07-07T00:00:00Z');
