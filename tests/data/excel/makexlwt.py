#!/usr/bin/python3
"""Writes the .xls workbooks of the xlwt tests with xlwt, the BIFF8 writer of
many tools and of older pandas, at test time.

usage: makexlwt.py KIND OUTPUT
  plain       two sheets of points: names (Chinese), longitude, latitude, a
              whole number and a blank cell, and a sheet of text only
  rows        one sheet of 65,535 data rows under its header (the most a
              BIFF8 sheet holds)
  longstrings texts of 8,300 and 12,000 characters and of 5,000 and
              3,500 Chinese or mixed ones, which the shared-string table
              carries over CONTINUE records (GDAL 3.6's reader takes a text
              over one record boundary only: it refuses a workbook with a
              longer one-byte text and misreads a longer two-byte one)
  merged      cells merged across rows and columns
  formulas    formulas over numbers and text beside their inputs
  dates       dates and times with date, time and date-time formats
  frozen      the header row and first column frozen, a split sheet beside
  protected   a sheet protected with a password, window protection on
  picture     points with a bitmap picture over them (insert_bitmap), whose
              OBJ record xlwt writes in the form of BIFF5, a count first
  longcell    a sheet of points beside one whose cell text runs over two
              CONTINUE records of the shared-string table (GDAL 3.6 refuses
              the workbook)
  longnote    a sheet 站点 of points beside a sheet 备注 whose A2 holds 9,000
              Chinese characters (GDAL 3.6 refuses the workbook); the long
              text is written first, so that the texts of 站点 follow it in
              the shared-string table
  shortnote   the same with a short text in A2
  longonly    one sheet 长 of points with a text of 8,300 Chinese characters
              in F2
  mixed       a sheet of points with a picture over them and a sheet with
              a text of 5,000 characters (over one CONTINUE record, which
              GDAL 3.6 reads) beside a formula: the base of the damage tests
"""
import datetime
import os
import struct
import sys

import xlwt

kind, output = sys.argv[1], sys.argv[2]
book = xlwt.Workbook(encoding="utf-8")


def points(sheet, count, first=0):
    sheet.write(0, 0, "名称")
    sheet.write(0, 1, "lon")
    sheet.write(0, 2, "lat")
    sheet.write(0, 3, "count")
    sheet.write(0, 4, "note")
    for i in range(count):
        n = first + i
        sheet.write(i + 1, 0, "点%d" % n)
        sheet.write(i + 1, 1, 73.5 + (n * 0.137) % 61.0)
        sheet.write(i + 1, 2, 18.2 + (n * 0.071) % 35.0)
        sheet.write(i + 1, 3, n * 7 - 300)
        if n % 3 == 0:
            sheet.write(i + 1, 4, "备注 %d" % n)


def picture(sheet, row, column):
    """A 24-bit bitmap of 4 x 3 pixels, rows bottom up, each padded to 4
    bytes, inserted at the cell."""
    width, height = 4, 3
    stride = (width * 3 + 3) & ~3
    pixels = b"".join(bytes([x * 60, y * 80, 200]) for y in range(height) for x in range(width))
    rows = b"".join(pixels[y * width * 3:(y + 1) * width * 3].ljust(stride, b"\0") for y in range(height))
    bitmap = os.path.splitext(output)[0] + ".bmp"
    with open(bitmap, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows)
    sheet.insert_bitmap(bitmap, row, column)
    os.remove(bitmap)


if kind == "plain":
    points(book.add_sheet("城市"), 200)
    points(book.add_sheet("second"), 37, 1000)
    text = book.add_sheet("text")
    text.write(0, 0, "a")
    text.write(0, 1, "b")
    for i in range(20):
        text.write(i + 1, 0, "x" * (i + 1))
        text.write(i + 1, 1, "中文" * i)
elif kind == "rows":
    sheet = book.add_sheet("rows")
    sheet.write(0, 0, "lon")
    sheet.write(0, 1, "lat")
    sheet.write(0, 2, "id")
    for i in range(65535):
        sheet.write(i + 1, 0, 100.0 + (i % 3600) / 100.0)
        sheet.write(i + 1, 1, 20.0 + (i % 2000) / 100.0)
        sheet.write(i + 1, 2, i)
elif kind == "longstrings":
    sheet = book.add_sheet("long")
    sheet.write(0, 0, "lon")
    sheet.write(0, 1, "lat")
    sheet.write(0, 2, "text")
    texts = ["a" * 8300, "".join(chr(ord("a") + i % 26) for i in range(12000)), "长" * 5000, "short",
             "混合mixed" * 500]
    for i, text in enumerate(texts):
        sheet.write(i + 1, 0, 118.0 + i)
        sheet.write(i + 1, 1, 32.0 + i)
        sheet.write(i + 1, 2, text)
elif kind == "merged":
    sheet = book.add_sheet("merged")
    sheet.write(0, 0, "name")
    sheet.write(0, 1, "lon")
    sheet.write(0, 2, "lat")
    sheet.write(0, 3, "note")
    sheet.write_merge(1, 3, 0, 0, "合并三行")
    for i in range(1, 7):
        sheet.write(i, 1, 118.5 + i)
        sheet.write(i, 2, 31.5 + i)
    sheet.write_merge(1, 1, 3, 5, "across")
    sheet.write(5, 0, "after")
    sheet.write_merge(7, 9, 0, 3, "block")
elif kind == "formulas":
    sheet = book.add_sheet("formulas")
    sheet.write(0, 0, "a")
    sheet.write(0, 1, "b")
    sheet.write(0, 2, "sum")
    sheet.write(0, 3, "text")
    for i in range(1, 12):
        sheet.write(i, 0, i * 1.5)
        sheet.write(i, 1, i)
        sheet.write(i, 2, xlwt.Formula("A%d+B%d" % (i + 1, i + 1)))
        sheet.write(i, 3, xlwt.Formula('"p"&B%d' % (i + 1)))
    sheet.write(12, 2, xlwt.Formula("SUM(C2:C12)"))
elif kind == "dates":
    sheet = book.add_sheet("dates")
    sheet.write(0, 0, "day")
    sheet.write(0, 1, "time")
    sheet.write(0, 2, "moment")
    sheet.write(0, 3, "value")
    day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    time = xlwt.easyxf(num_format_str="HH:MM:SS")
    moment = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
    for i in range(1, 30):
        start = datetime.datetime(1999, 12, 31, 6, 30, 15) + datetime.timedelta(days=37 * i, seconds=3671 * i)
        sheet.write(i, 0, start.date(), day)
        sheet.write(i, 1, start.time(), time)
        sheet.write(i, 2, start, moment)
        sheet.write(i, 3, i * 0.25)
elif kind == "frozen":
    sheet = book.add_sheet("frozen")
    points(sheet, 40)
    sheet.set_panes_frozen(True)
    sheet.set_horz_split_pos(1)
    sheet.set_vert_split_pos(1)
    split = book.add_sheet("split")
    points(split, 15)
    split.set_panes_frozen(False)
    split.set_horz_split_pos(600)
elif kind == "protected":
    sheet = book.add_sheet("locked")
    points(sheet, 25)
    sheet.protect = True
    sheet.wnd_protect = True
    sheet.obj_protect = True
    sheet.scen_protect = True
    sheet.password = "tessary"
    book.protect = True
    book.wnd_protect = True
    book.password = "tessary"
elif kind == "picture":
    sheet = book.add_sheet("图片")
    points(sheet, 30)
    picture(sheet, 2, 4)
elif kind == "longcell":
    points(book.add_sheet("first"), 5)
    sheet = book.add_sheet("长文本")
    points(sheet, 5)
    sheet.write(3, 4, "长" * 8300)
elif kind in ("longnote", "shortnote"):
    points_sheet = book.add_sheet("站点")
    notes = book.add_sheet("备注")
    notes.write(0, 0, "备注")
    notes.write(0, 1, "value")
    notes.write(1, 0, "长" * 9000 if kind == "longnote" else "短")
    notes.write(1, 1, 1.5)
    notes.write(2, 0, "后面的文本")
    points(points_sheet, 12)
elif kind == "longonly":
    sheet = book.add_sheet("长")
    points(sheet, 3)
    sheet.write(1, 5, "长" * 8300)
elif kind == "mixed":
    sheet = book.add_sheet("站点")
    points(sheet, 6)
    picture(sheet, 2, 4)
    notes = book.add_sheet("备注")
    notes.write(0, 0, "note")
    notes.write(0, 1, "value")
    notes.write(1, 0, "长" * 3000 + "x" * 2000)
    notes.write(1, 1, 2.5)
    notes.write(2, 0, "short")
    notes.write(2, 1, xlwt.Formula("B2*2"))
else:
    sys.exit("unknown kind " + kind)
book.save(output)
