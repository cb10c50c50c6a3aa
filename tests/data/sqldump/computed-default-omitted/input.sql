CREATE TABLE t (id integer DEFAULT nextval('t_id_seq'::regclass), name text);
INSERT INTO t (name) VALUES ('x');
