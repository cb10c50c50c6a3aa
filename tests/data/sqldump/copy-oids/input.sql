CREATE TABLE t (a text);
COPY t FROM stdin (OIDS);
