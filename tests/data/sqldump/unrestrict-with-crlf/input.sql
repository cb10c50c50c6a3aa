CREATE TABLE t (id int);
\unrestrict
