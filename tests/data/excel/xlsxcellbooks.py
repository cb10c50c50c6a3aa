#!/usr/bin/python3
"""Makes the .xlsx workbooks whose cells the .xlsx reader tests compare with
openpyxl, each with a sheet "点" whose columns B and C are a longitude and
a latitude.

usage: xlsxcellbooks.py KIND OUTPUT [CELL]
  gnumeric   formulas written by openpyxl and computed and saved by Gnumeric
             (ssconvert): every kind of error result, a column of numbers
             with one error, dates formatted yyyy-mm-dd (Gnumeric's own
             format id, below 164), a date and time, times, texts, booleans
  epoch1904  openpyxl's workbook in the 1904 date system: dates, dates with
             a time, times
  formats    one value a row under built-in and custom number formats,
             date and time formats in lower and upper case and formats
             that are no dates
  strings    hand-written sheet XML: shared strings with phonetic runs
             (東京 with トウキョウ) and rich text runs, inline strings (rich
             too), formula texts, booleans, an ISO date (t="d") and a typed
             error value
  written    readxl's datasets.xlsx sheet quakes written again by openpyxl
  cell CELL  a sheet "点" of headers 名称, x, y and one row whose last cell,
             after C2, is the XML CELL as it stands (a value it cannot hold)
  grid SHEETS,ROWS,COLUMNS,LAST,TEXT  written as XML directly (fast at any
             size): SHEETS sheets of a header row and ROWS rows of COLUMNS
             numbers, the last sheet LAST rows; with TEXT above 0, cell A2 is
             a text of TEXT characters
  uncalculated  formulas written by openpyxl and never computed: the
             workbook stores no result for them
  header-only  a sheet "点" of the header row 名称, x, y alone, and a sheet
             "空" without any cell
"""
import datetime
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

kind, output = sys.argv[1], sys.argv[2]


def new_sheet(headers):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "点"
    sheet.append(headers)
    return book, sheet


def gnumeric():
    book, sheet = new_sheet(["名称", "x", "y", "错误", "数值", "日期", "时间", "文本", "布尔"])
    errors = ["=1/0", "=NA()", "=SQRT(-1)", '="a"+1', "=INDEX(B2:B3,5)", "=NOSUCHFN(1)", "=B2:B3 C2:C3"]
    for i, error in enumerate(errors + ["=B2*2"]):
        r = i + 2
        number = "=1/0" if i == 3 else "=B%d/7+SQRT(C%d)" % (r, r)
        sheet.append(["p%d" % i, 100 + i * 1.5, 30 + i / 3, error, number, "=DATE(2024,1,%d)" % (i + 1),
                      "=TIME(%d,%d,%d)" % (i, i * 7, i * 5), '="站"&A%d' % r, "=B%d>102" % r])
        sheet.cell(r, 6).number_format = "yyyy-mm-dd"
        sheet.cell(r, 7).number_format = "hh:mm:ss"
    sheet.cell(9, 6).value = "=DATE(2024,2,1)+0.5"
    sheet.cell(9, 6).number_format = "yyyy-mm-dd hh:mm:ss"
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "formulas.xlsx")
        book.save(source)
        subprocess.run(["ssconvert", source, output], check=True, capture_output=True)


def epoch1904():
    book, sheet = new_sheet(["名称", "x", "y", "日期", "日期时间", "时间"])
    book.epoch = CALENDAR_MAC_1904
    for i in range(6):
        sheet.append(["p%d" % i, 110 + i, 35 + i, datetime.date(2016, 5, 23) + datetime.timedelta(days=400 * i),
                      datetime.datetime(1999, 12, 31, 23, 59, 58) + datetime.timedelta(days=i, hours=i),
                      datetime.time(i * 3, i * 9, i * 7)])
    sheet.cell(2, 4).value = datetime.date(1904, 1, 2)
    book.save(output)


# (format, value): dates and times under built-in codes (openpyxl stores
# those by their built-in id) and the writer's own codes, and numbers under
# codes that show no date although they hold letters. No duration
# ("[h]:mm:ss"): openpyxl 3.0 reads it as a date and time of 1900-01-01,
# where a spreadsheet shows hours past 24.
FORMATS = [
    ("mm-dd-yy", datetime.date(2024, 1, 5)),
    ("d-mmm-yy", datetime.date(2023, 12, 31)),
    ("d-mmm", datetime.date(2022, 2, 28)),
    ("mmm-yy", datetime.date(2021, 3, 1)),
    ("h:mm AM/PM", datetime.time(15, 30)),
    ("h:mm:ss AM/PM", datetime.time(4, 5, 6)),
    ("h:mm", datetime.time(23, 59)),
    ("h:mm:ss", datetime.time(12, 0, 1)),
    ("m/d/yy h:mm", datetime.datetime(2020, 2, 29, 13, 45)),
    ("mm:ss", datetime.time(0, 12, 34)),
    ("yyyy-mm-dd", datetime.date(2024, 1, 5)),
    ("YYYY-MM-DD", datetime.date(1999, 9, 9)),
    ("yyyy-mm-dd h:mm:ss", datetime.datetime(2020, 1, 2, 3, 4, 5)),
    ("YYYY-MM-DD HH:MM:SS", datetime.datetime(2010, 10, 10, 10, 10, 10)),
    ('yyyy"年"m"月"d"日"', datetime.date(2008, 8, 8)),
    ("DD.MM.YYYY hh:mm", datetime.datetime(2001, 1, 1, 6, 30)),
    ("[$-409]mmmm d, yyyy", datetime.date(1990, 7, 4)),
    ("mmm yyyy", datetime.date(1970, 1, 1)),
    ("0.00", 45296.25),
    ("#,##0", 1234567),
    ("0.00E+00", 1.5e-7),
    ('0.0 "days"', 12.5),
    ("General", 0.1 + 0.2),
]


def formats():
    book, sheet = new_sheet(["名称", "x", "y", "值", "格式"])
    for i, (code, value) in enumerate(FORMATS):
        sheet.append(["f%d" % i, 100 + i / 4, 20 + i / 8, value, code])
        sheet.cell(i + 2, 4).number_format = code
    book.save(output)


STRINGS_SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c><c r="F1" t="s"><v>5</v></c></row>
<row r="2"><c r="A2" t="s"><v>6</v></c><c r="B2"><v>139.6917</v></c><c r="C2"><v>35.6895</v></c><c r="D2" t="b"><v>1</v></c><c r="E2" t="inlineStr"><is><r><t>富士</t></r><r><rPr><b/></rPr><t xml:space="preserve">山 </t></r><rPh sb="0" eb="2"><t>フジ</t></rPh></is></c><c r="F2" t="d"><v>2024-01-05T00:00:00</v></c></row>
<row r="3"><c r="A3" t="s"><v>7</v></c><c r="B3"><v>135.5023</v></c><c r="C3"><v>34.6937</v></c><c r="D3" t="b"><v>0</v></c><c r="E3" t="str"><f>A3&amp;"市"</f><v>大阪市</v></c><c r="F3" t="d"><v>2023-07-01T12:30:00</v></c></row>
<row r="4"><c r="A4" t="s"><v>8</v></c><c r="B4"><v>135.7681</v></c><c r="C4"><v>35.0116</v></c><c r="D4" t="b"><v>1</v></c><c r="E4" t="e"><v>#N/A</v></c><c r="F4" t="d"><v>1999-12-31</v></c></row>
</sheetData></worksheet>"""

STRINGS = ["名称", "x", "y", "布尔", "文本", "日期",
           "<r><t>東京</t></r><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/>",
           "<t>大阪</t><rPh sb=\"0\" eb=\"2\"><t>オオサカ</t></rPh>",
           "<r><t>京</t></r><r><rPr><i/></rPr><t>都</t></r><rPh sb=\"0\" eb=\"1\"><t>キョウ</t></rPh><rPh sb=\"1\" eb=\"2\"><t>ト</t></rPh>"]


def strings():
    book, sheet = new_sheet(["placeholder"])
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "strings.xlsx")
        book.save(source)
        items = "".join(s if s.startswith("<") else "<t>%s</t>" % s for s in STRINGS)
        items = "".join("<si>%s</si>" % (s if s.startswith("<") else "<t>%s</t>" % s) for s in STRINGS)
        shared = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas.openxmlformats.'
                  'org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>' % (len(STRINGS), len(STRINGS), items))
        with zipfile.ZipFile(source) as old, zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as new:
            for item in old.infolist():
                data = old.read(item.filename)
                if item.filename == "xl/worksheets/sheet1.xml":
                    data = STRINGS_SHEET.encode()
                elif item.filename == "[Content_Types].xml":
                    data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                                        b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
                elif item.filename == "xl/_rels/workbook.xml.rels":
                    data = data.replace(b"</Relationships>", b'<Relationship Id="rIdStrings" Type="http://schemas.openxmlfor'
                                        b'mats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
                                        b"</Relationships>")
                new.writestr(item, data)
            new.writestr("xl/sharedStrings.xml", shared)


def written():
    source = openpyxl.load_workbook("/usr/lib/R/site-library/readxl/extdata/datasets.xlsx", read_only=True)["quakes"]
    source.reset_dimensions()
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "点"
    for row in source.iter_rows(values_only=True):
        sheet.append([row[1], row[1], row[0]] + list(row[2:]))
    sheet.cell(1, 1).value = "名称"
    book.save(output)


def one_cell():
    book, sheet = new_sheet(["名称", "x", "y"])
    sheet.append(["a", 100, 30])
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "cell.xlsx")
        book.save(source)
        with zipfile.ZipFile(source) as old, zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as new:
            for item in old.infolist():
                data = old.read(item.filename)
                if item.filename == "xl/worksheets/sheet1.xml":
                    data = re.sub(rb'(<c r="C2"[^>]*>.*?</c>)', lambda m: m.group(1) + sys.argv[3].encode(), data)
                new.writestr(item, data)


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def grid():
    sheets, rows, columns, last, text = (int(part) for part in sys.argv[3].split(","))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as book:
        overrides = "".join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-'
                            'officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1) for i in range(sheets))
        book.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                      'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/'
                      'vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" ContentType='
                      '"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>%s</Types>' % overrides)
        book.writestr("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
                      'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" '
                      'Target="xl/workbook.xml"/></Relationships>' % relationships)
        book.writestr("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                      '%s</sheets></workbook>' % (main, relationships, "".join(
                          '<sheet name="s%d" sheetId="%d" r:id="rId%d"/>' % (i + 1, i + 1, i + 1) for i in range(sheets))))
        book.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://'
                      'schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % "".join(
                          '<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>'
                          % (i + 1, relationships, i + 1) for i in range(sheets)))
        header = "".join('<c t="inlineStr"><is><t>h%d</t></is></c>' % c for c in range(columns))
        row = "".join("<c><v>%d</v></c>" % c for c in range(columns))
        for i in range(sheets):
            count = last if i == sheets - 1 else rows
            parts = ['<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData><row r="1">%s</row>'
                     % (main, header)]
            for r in range(count):
                cells = row
                if text > 0 and i == 0 and r == 0:
                    cells = '<c t="inlineStr"><is><t>%s</t></is></c>' % ("字" * text) + row[row.index("</c>") + 4:]
                parts.append('<row r="%d">%s</row>' % (r + 2, cells))
            parts.append("</sheetData></worksheet>")
            book.writestr("xl/worksheets/sheet%d.xml" % (i + 1), "".join(parts))


def uncalculated():
    # openpyxl writes formulas without computing them: the workbook holds no
    # result for any of them.
    book, sheet = new_sheet(["名称", "x", "y", "公式", "文本公式"])
    for i in range(5):
        r = i + 2
        sheet.append(["p%d" % i, 100 + i, 30 + i, "=B%d*2" % r, '="站"&A%d' % r])
    book.save(output)


def header_only():
    book, sheet = new_sheet(["名称", "x", "y"])
    book.create_sheet("空")
    book.save(output)


{"grid": grid, "cell": one_cell, "header-only": header_only, "uncalculated": uncalculated, "gnumeric": gnumeric, "epoch1904": epoch1904, "formats": formats, "strings": strings, "written": written}[kind]()
