CREATE TABLE g (geom geometry);
INSERT INTO g VALUES (ST_GeomFromText('POINT(1 2)', 999000));
