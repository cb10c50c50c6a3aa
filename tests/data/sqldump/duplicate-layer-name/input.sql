CREATE TABLE s.t (id int);
CREATE TABLE "s.t" (id int);
