CREATE TABLE t (id int) INHERITS (p);
