CREATE TABLE t (a text, b text, c text);
COPY t FROM stdin;
\N	\\N	\101\x41\x\q
a	b	
	x	y\tz
\.
