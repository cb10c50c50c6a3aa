CREATE TABLE t (id int);
/* open

