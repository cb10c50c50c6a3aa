CREATE TABLE t (a text, b text, c text, d text, e text, f int, g text);
INSERT INTO t VALUES (ARRAY[1, NULL, 'q"\'], ARRAY[], DATE '2020-01-01', '7'::integer, CAST('8' AS integer), + 2, (((('deep')))));
INSERT INTO t VALUES ('x'::text[], 'y'::character varying(20), 'z'::timestamp with time zone, 'w'::double precision, NULL::geometry, -5, 'v');
