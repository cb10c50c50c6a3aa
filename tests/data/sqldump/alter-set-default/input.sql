CREATE TABLE t (id integer, n integer, name text);
ALTER TABLE ONLY t ALTER COLUMN n SET DEFAULT 0;
INSERT INTO t (id, name) VALUES (1, 'a');
ALTER TABLE t ALTER COLUMN n SET DEFAULT -1;
INSERT INTO t (id, name) VALUES (2, 'b');
