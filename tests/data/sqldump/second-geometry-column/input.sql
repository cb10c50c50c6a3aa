CREATE TABLE t (a geometry, b geography);
