#!/usr/bin/python3
"""Prints what openpyxl reads from one sheet of an .xlsx workbook, with the
results the workbook stores for its formulas (data_only), as JSON in the
form xlrdcells.py prints: the workbook's date mode (1 for the 1904 date
system) and per row the cells, each [kind, value] with kind "empty",
"text", "number", "date" (value: "YYYY-MM-DD", with " HH:MM:SS" when it has
a time of day; a time alone "HH:MM:SS"; a duration as hours past 24
"HH:MM:SS"), "boolean" (value 0 or 1) or "error" (value: the error's code).

usage: openpyxlcells.py WORKBOOK SHEET
"""
import datetime
import json
import sys
import warnings

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

warnings.simplefilter("ignore")
# Read-only: its reader passes over drawings, which readxl's workbooks name
# without holding them.
book = openpyxl.load_workbook(sys.argv[1], data_only=True, read_only=True)
sheet = book[sys.argv[2]]
# The size a sheet declares may be wrong (GDAL writes A1:A1): the rows decide.
sheet.reset_dimensions()


def clock(t):
    return "%02d:%02d:%02d" % (t.hour, t.minute, t.second)


def cell_of(cell):
    value = cell.value
    if value is None:
        return ["empty", None]
    if cell.data_type == "e":
        return ["error", value]
    if isinstance(value, bool):
        return ["boolean", int(value)]
    if isinstance(value, datetime.datetime):
        day = value.strftime("%Y-%m-%d")
        return ["date", day + (" " + clock(value) if value.time() != datetime.time(0) else "")]
    if isinstance(value, datetime.date):
        return ["date", value.strftime("%Y-%m-%d")]
    if isinstance(value, datetime.time):
        return ["date", clock(value)]
    if isinstance(value, datetime.timedelta):
        seconds = round(value.total_seconds())
        return ["date", "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)]
    if isinstance(value, (int, float)):
        return ["number", value]
    return ["text", str(value)]


rows = [[cell_of(cell) for cell in row] for row in sheet.iter_rows()]
json.dump({"datemode": 1 if book.epoch == CALENDAR_MAC_1904 else 0, "rows": rows}, sys.stdout, ensure_ascii=False)
