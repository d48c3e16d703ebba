-- Room prefixes for reference codes.
CREATE TABLE room_prefixes (
  room_name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
  prefix TEXT NOT NULL
);
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Bathroom', 'B');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Bedroom', 'BR');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Kitchen', 'K');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Living Room', 'LR');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Exterior', 'EX');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Hall', 'H');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Utility', 'UT');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Office', 'OF');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Dining', 'D');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Garage', 'G');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Terrace', 'T');
INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES ('Staircase', 'ST');
