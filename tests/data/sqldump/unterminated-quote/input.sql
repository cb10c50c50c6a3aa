CREATE TABLE t (id int);
INSERT INTO t VALUES ('open
);
