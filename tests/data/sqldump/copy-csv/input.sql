CREATE TABLE t (a text, b text, c text, d text);
COPY t FROM stdin WITH (FORMAT csv, HEADER true);
h1,h2,h3,h4
a,"b,c","d""e",
x,"multi
line",,""
\.
