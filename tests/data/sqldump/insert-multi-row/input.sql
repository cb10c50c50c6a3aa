CREATE TABLE t (id int, n text);
INSERT INTO t VALUES (1, 'a'), (2, 'b');
INSERT INTO public.t (n, id) OVERRIDING SYSTEM VALUE VALUES ('c', 3);
