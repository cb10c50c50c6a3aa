SET client_encoding = 'LATIN1';
CREATE TABLE t (id int);
