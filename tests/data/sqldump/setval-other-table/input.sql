CREATE TABLE "public"."a" ( "id" SERIAL, CONSTRAINT "a_pk" PRIMARY KEY ("id") );
COPY "public"."a" ("id") FROM STDIN;
7
\.
SELECT setval(pg_get_serial_sequence('"public"."a"', 'id'), MAX("id")) FROM "public"."a";
CREATE TABLE b (ogc_fid serial, name text);
SELECT pg_catalog.setval('public.other_seq', 3, true);
COPY b (name) FROM stdin;
x
y
\.
