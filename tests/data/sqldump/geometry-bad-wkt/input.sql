CREATE TABLE g (geom geometry);
INSERT INTO g VALUES ('POINT(1 2) x');
