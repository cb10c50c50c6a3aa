CREATE TABLE t (id int);
COPY public.spatial_ref_sys (srid, auth_name, auth_srid, srtext, proj4text) FROM stdin;
990001	tessary	990001	GEOGCS[]	+proj=longlat
\.
INSERT INTO public.spatial_ref_sys VALUES (990002, 'x', 990002, '', '');
COPY topology.topology (id, name, srid, "precision", hasz) FROM stdin;
\.
INSERT INTO t VALUES (1);
