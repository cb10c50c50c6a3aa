\restrict abcDEF123
CREATE TABLE t (id int);
INSERT INTO t VALUES (1);
\unrestrict abcDEF123
