CREATE TABLE t (a text);
COPY t FROM stdin WITH (FORMAT csv, DELIMITER '"');
\.
