CREATE TABLE t (id int);
SELECT count(*) FROM t;
