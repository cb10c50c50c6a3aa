#!/usr/bin/python3
"""Prints what an independent reader reads from one sheet of a workbook, as
JSON: xlrd for an .xls workbook, openpyxl (load_workbook with
data_only=True: the results the writer stored for its formulas) for an
.xlsx one. It gives the workbook's date mode (0 for 1900, 1 for 1904) and
per row the cells, each [kind, value] with kind "empty", "text",
"number", "date" (value: the date as "YYYY-MM-DD", with " HH:MM:SS" when
it has a time of day; a time of day alone as "HH:MM:SS"), "boolean"
(value 0 or 1) or "error" (xlrd: the error's code; openpyxl: its name).

usage: xlrdcells.py WORKBOOK SHEET
"""
import datetime
import json
import sys
import warnings

# openpyxl warns of workbooks without a default style, which some writers
# leave out; the cells are read all the same.
warnings.simplefilter("ignore")


def date_text(y, mo, d, h, mi, s):
    if (y, mo, d) == (0, 0, 0):
        return "%02d:%02d:%02d" % (h, mi, s)
    return "%04d-%02d-%02d" % (y, mo, d) + (" %02d:%02d:%02d" % (h, mi, s) if (h, mi, s) != (0, 0, 0) else "")


def xls_cells(path, name):
    import xlrd

    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_name(name)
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
                value = date_text(*xlrd.xldate_as_tuple(value, book.datemode))
            cells.append([kind, value])
        rows.append(cells)
    return book.datemode, rows


def xlsx_cells(path, name):
    import openpyxl

    # Read-only: the full reader refuses a workbook that names a drawing
    # part it does not hold (readxl's datasets.xlsx), which the sheets do
    # not need. The stored dimension may be wrong ("A1" there), so the
    # sheet is measured by its cells.
    book = openpyxl.load_workbook(path, data_only=True, read_only=True)
    sheet = book[name]
    sheet.reset_dimensions()
    rows = []
    for row in sheet.iter_rows():
        cells = []
        for cell in row:
            value = cell.value
            if value is None:
                cells.append(["empty", ""])
            elif cell.data_type == "e":
                cells.append(["error", value])
            elif isinstance(value, bool):
                cells.append(["boolean", int(value)])
            elif isinstance(value, datetime.datetime):
                # Rounded to the second, as xlrd gives it.
                value += datetime.timedelta(microseconds=500000)
                cells.append(["date", date_text(value.year, value.month, value.day, value.hour, value.minute,
                                                value.second)])
            elif isinstance(value, datetime.date):
                cells.append(["date", date_text(value.year, value.month, value.day, 0, 0, 0)])
            elif isinstance(value, datetime.time):
                cells.append(["date", date_text(0, 0, 0, value.hour, value.minute, value.second)])
            elif isinstance(value, (int, float)):
                cells.append(["number", value])
            else:
                cells.append(["text", str(value)])
        rows.append(cells)
    width = max((len(cells) for cells in rows), default=0)
    for cells in rows:
        cells.extend([["empty", ""]] * (width - len(cells)))
    return int(book.epoch.year == 1904), rows


path, name = sys.argv[1], sys.argv[2]
datemode, rows = (xlsx_cells if path.lower().endswith(".xlsx") else xls_cells)(path, name)
json.dump({"datemode": datemode, "rows": rows}, sys.stdout, ensure_ascii=False)
