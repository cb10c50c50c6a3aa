#!/usr/bin/python3
"""Makes the edge-case workbooks of the Excel import tests at test time.

usage: makeworkbook.py KIND OUTPUT [N]
  duplicates  headers 名称, (blank), 名称 and two rows
  rows N      headers lon, lat and N rows of real quake positions (readxl)
  longcell N  headers lon, lat, note; one row whose note has N characters
  entries N   a zip archive of N flat entries named .xlsx
  bomb        a zip archive whose one entry unpacks to 600 MiB
"""
import csv
import io
import subprocess
import sys
import zipfile

import openpyxl

kind, output = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 0
QUAKES = "/usr/lib/R/site-library/readxl/extdata/datasets.xlsx"


def quake_positions():
    # Read through GDAL, the reader the import itself uses.
    text = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", QUAKES, "quakes", "-oo", "HEADERS=FORCE",
                           "-oo", "FIELD_TYPES=AUTO"], check=True, capture_output=True, text=True).stdout
    rows = list(csv.DictReader(io.StringIO(text)))
    # Longitudes past 180 are folded back so that every row is a point.
    return [(float(r["long"]) - 360 if float(r["long"]) > 180 else float(r["long"]), float(r["lat"])) for r in rows]

if kind in ("duplicates", "rows", "longcell"):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("data")
    if kind == "duplicates":
        sheet.append(["名称", " ", "名称"])
        sheet.append(["a", 1, "b"])
        sheet.append(["c", 2, "d"])
    elif kind == "rows":
        positions = quake_positions()
        sheet.append(["lon", "lat"])
        for i in range(count):
            sheet.append(list(positions[i % len(positions)]))
    else:
        sheet.append(["lon", "lat", "note"])
        sheet.append([118.8, 32.06, "长" * count])
    book.save(output)
elif kind == "entries":
    with zipfile.ZipFile(output, "w") as archive:
        for i in range(count):
            archive.writestr("e%05d.xml" % i, "<a/>")
elif kind == "bomb":
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open("xl/sharedStrings.xml", "w", force_zip64=True) as entry:
            block = b"\0" * (1 << 20)
            for _ in range(600):
                entry.write(block)
else:
    sys.exit("unknown kind " + kind)
