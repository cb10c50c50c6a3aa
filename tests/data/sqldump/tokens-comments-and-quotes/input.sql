-- line comment
/* block /* nested */ still comment */
SET standard_conforming_strings = on;
CREATE TABLE t (id integer, s text, "Quoted ""Name""" text);
INSERT INTO t VALUES (1, 'it''s', 'a\nb');
INSERT INTO t VALUES (2, E'tab\there\101\x41\u00e9\U0001F600', $$dollar $ 'quoted'$$);
INSERT INTO t VALUES (3, $fn$a$$b$fn$, 'x');
SET standard_conforming_strings = off;
INSERT INTO t VALUES (4, 'a\nb\\c\'d', NULL);
-- last line without LF