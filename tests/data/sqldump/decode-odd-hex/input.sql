CREATE TABLE t (a text);
INSERT INTO t VALUES (decode('0A0', 'hex'));
