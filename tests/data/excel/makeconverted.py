#!/usr/bin/python3
"""Writes .xls workbooks with real spreadsheet programs at test time:
formulas written with openpyxl, whose results Gnumeric's ssconvert (Debian
package gnumeric) or LibreOffice Calc (libreoffice-calc-nogui) computes and
stores as Excel does.

usage: makeconverted.py WRITER OUTPUT
  WRITER gnumeric-biff8 (Excel 97), gnumeric-biff5 (Excel 95) or
  libreoffice (Excel 97). The workbook holds:
  points€ (its name outside Latin-1: an Excel 95 workbook stores it in the
          code page its CODEPAGE record names, Windows-1252 here)
          a name, longitude and latitude as formulas over plain cells, their
          sum, a text, a boolean, a date (yyyy-mm-dd) and a date-time, an
          error (#DIV/0! in I4), an empty text and a formula over the sheet
          notes, for 10 rows
  notes   texts of 3,000 characters (over the longest BIFF5 record) and a
          number, each a formula's result
  long    a text result of 8,300 characters in B3 (over one record; Gnumeric
          writes its BIFF8 STRING record without the continuation's flag
          byte, and xlrd cannot read it)
"""
import os
import subprocess
import sys
import tempfile

import openpyxl

kind, output = sys.argv[1], sys.argv[2]
book = openpyxl.Workbook()
points = book.active
points.title = "points€"
points.append(["name", "lon", "lat", "sum", "text", "flag", "day", "time", "ratio", "blank", "note"])
for i in range(1, 11):
    r = i + 1
    points.append(["P%d" % i, "=%s+%d*0.25" % ("116", i), "=39+%d*0.125" % i, "=B%d+C%d" % (r, r),
                   '="p"&"%d"' % i, "=B%d>117" % r, "=DATE(2024,1,%d)" % i, "=DATE(2024,2,%d)+TIME(%d,30,0)" % (i, i),
                   "=1/0" if i == 3 else "=%d/4" % i, '=""', "=notes!C%d*2" % r])
    points.cell(r, 7).number_format = "yyyy-mm-dd"
    points.cell(r, 8).number_format = "yyyy-mm-dd hh:mm:ss"
notes = book.create_sheet("notes")
notes.append(["id", "text", "value"])
for i in range(1, 11):
    notes.append(["n%d" % i, '=REPT("ab",1500)&"%d"' % i, "=%d*1.5" % i])
long_text = book.create_sheet("long")
long_text.append(["id", "text"])
long_text.append(["a", "short"])
long_text.append(["b", '=REPT("ab",4150)'])
with tempfile.TemporaryDirectory() as folder:
    source = os.path.join(folder, "source.xlsx")
    book.save(source)
    if kind == "libreoffice":
        # A profile of its own, so that runs beside each other (and a Calc
        # the user has open) do not meet.
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(folder, "profile"), "--headless",
                        "--convert-to", "xls", "--outdir", folder, source], check=True, capture_output=True)
        os.replace(os.path.join(folder, "source.xls"), output)
    else:
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_" + kind.split("-")[1].replace("5", "7"),
                        source, output], check=True, capture_output=True)
