CREATE TABLE t (id serial, name text);
SELECT pg_catalog.setval('t_id_seq', 3, true);
COPY t (name) FROM stdin;
x
\.
