CREATE TABLE t (id int, n text);
INSERT INTO t (id, id) VALUES (1, 2);
