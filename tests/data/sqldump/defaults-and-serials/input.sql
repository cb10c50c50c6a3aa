CREATE TABLE t (id serial, a integer DEFAULT 0, b integer DEFAULT -1, c varchar DEFAULT 'x'::character varying NOT NULL, d text DEFAULT NULL, e boolean DEFAULT true, f text DEFAULT 'a' COLLATE "C", name text);
COPY t (name) FROM stdin;
first
second
\.
INSERT INTO t VALUES (DEFAULT, DEFAULT, DEFAULT, DEFAULT, DEFAULT, DEFAULT, DEFAULT, 'third');
INSERT INTO t (id, name) VALUES (10, 'explicit');
INSERT INTO t (name) VALUES ('after');
