CREATE TABLE t (i bigint, d double precision, b boolean, s text);
INSERT INTO t VALUES (9223372036854775807, 'NaN', 't', decode('ff00', 'hex'));
INSERT INTO t VALUES (-9223372036854775808, '-Infinity', 'YES', '');
INSERT INTO t VALUES (0, 'inf', 'on', NULL);
INSERT INTO t VALUES (1, 1.5e-3, false, 'x');
