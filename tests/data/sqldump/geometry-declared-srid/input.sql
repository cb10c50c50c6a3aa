CREATE TABLE g (geom geometry(Point,4326), n text);
INSERT INTO g VALUES ('POINT(1 2)', 'a');
INSERT INTO g VALUES (NULL, 'no geometry');
