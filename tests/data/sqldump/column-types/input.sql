CREATE TABLE t (id integer, price numeric(10,2), ratio double precision, ok boolean, tags text[], codes integer[], g public.geometry(MultiPolygon,4490));
CREATE TABLE t2 (a int8, b real, geom geometry(PointZ,4326));
CREATE TABLE t3 (geom geometry(PointZM,4326));
CREATE TABLE t4 (geom geometry, x int);
CREATE TABLE t5 (geog geography);
CREATE TABLE t6 (x text);
