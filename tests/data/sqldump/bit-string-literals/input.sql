CREATE TABLE t (id int, b bit(4), v varbit(8));
INSERT INTO t VALUES (1, B'1010', X'F3'), (2, b'', NULL);
