CREATE TABLE t (a text);
INSERT INTO t VALUES (f(1, 2, 3, 4, 5));
