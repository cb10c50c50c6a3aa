CREATE TABLE g (geom geometry);
INSERT INTO g VALUES (ST_GeomFromText('SRID=3857;POINT(1 2)', 4326));
