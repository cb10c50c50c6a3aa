#!/usr/bin/python3
"""Prints what xlrd reads from one sheet of an .xls workbook, as JSON: the
workbook's date mode and per row the cells, each [kind, value] with kind
"empty", "text", "number", "date" (value: the date as "YYYY-MM-DD", with
" HH:MM:SS" when it has a time of day; a time of day alone as "HH:MM:SS"),
"boolean" (value 0 or 1) or "error".

usage: xlrdcells.py WORKBOOK SHEET
"""
import json
import sys

import xlrd

# Only the sheet asked for is read: a record of another sheet that xlrd
# cannot read (Gnumeric's STRING record of a text over 8,221 characters)
# would stop the whole workbook.
book = xlrd.open_workbook(sys.argv[1], on_demand=True)
sheet = book.sheet_by_name(sys.argv[2])
kinds = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_ERROR: "error",
         xlrd.XL_CELL_BLANK: "empty"}
rows = []
for r in range(sheet.nrows):
    cells = []
    for cell in sheet.row(r):
        kind = kinds[cell.ctype]
        value = cell.value
        if kind == "date":
            y, mo, d, h, mi, s = xlrd.xldate_as_tuple(value, book.datemode)
            if (y, mo, d) == (0, 0, 0):
                # A time of day alone.
                value = "%02d:%02d:%02d" % (h, mi, s)
            else:
                value = "%04d-%02d-%02d" % (y, mo, d) + (" %02d:%02d:%02d" % (h, mi, s) if (h, mi, s) != (0, 0, 0) else "")
        cells.append([kind, value])
    rows.append(cells)
json.dump({"datemode": book.datemode, "rows": rows}, sys.stdout, ensure_ascii=False)
