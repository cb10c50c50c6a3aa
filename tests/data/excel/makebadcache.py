#!/usr/bin/python3
"""Writes a workbook cache file that must never be published or read as
sound, at test time.

usage: makebadcache.py KIND OUTPUT
  cut        a cache of 3,000 rows in the program's table layout, cut to
             two fifths of its length (a power cut after a build that synced
             nothing)
  text       a file of text, not SQLite at all
  no-sheets  a sound SQLite file that holds rows but no sheets table
"""
import os
import sqlite3
import sys

kind, output = sys.argv[1], sys.argv[2]
if os.path.exists(output):
    os.remove(output)

if kind == "text":
    with open(output, "w") as text:
        text.write("name,lon,lat\n" * 500)
    sys.exit(0)

db = sqlite3.connect(output)
if kind != "no-sheets":
    db.execute("CREATE TABLE sheets(id INTEGER PRIMARY KEY,name TEXT,fields BLOB,rows INTEGER,"
               "error TEXT,warning TEXT)")
    db.execute("INSERT INTO sheets VALUES(0,'points',x'',3000,NULL,NULL)")
db.execute("CREATE TABLE rows(sheet INTEGER,position INTEGER,line INTEGER,cells BLOB,"
           "PRIMARY KEY(sheet,position))")
db.executemany("INSERT INTO rows VALUES(0,?,?,?)", ((i, i + 2, os.urandom(200)) for i in range(3000)))
db.commit()
db.close()
if kind == "cut":
    os.truncate(output, os.path.getsize(output) * 2 // 5)
