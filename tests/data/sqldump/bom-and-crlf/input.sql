CREATE TABLE t (id integer, name text);
COPY t (id, name) FROM stdin;
1	one
2	\N
\.
