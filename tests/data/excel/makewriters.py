#!/usr/bin/python3
"""Writes one workbook of the writers table at test time, by a real writer.

usage: makewriters.py WRITER OUTPUT [ROWS]
  gnumeric-xls, gnumeric-biff5, gnumeric-xlsx, libreoffice-xls,
  libreoffice-xlsx
              the formula workbook below, written with openpyxl (which
              stores no results) and converted by Gnumeric's ssconvert
              (Excel 97, Excel 95, Office Open XML) or LibreOffice Calc
              headless, which compute the formulas and store their results
  openpyxl    the value sheets written by openpyxl itself: numbers, dates
              and times, texts (two shared strings carry a phonetic run
              <rPh>, put into the shared-string XML afterwards), booleans
              and error cells
  openpyxl-1904
              the same in the 1904 date system (workbookPr date1904)
  xlwt        the value sheets written by xlwt (BIFF8)
  gnumeric-biff5-numbered
              the Excel 95 workbook with its custom number formats
              numbered in one fixed order (Gnumeric numbers them anew on
              each save), one in which GDAL's reader takes the hh:mm format
              for a date

Every sheet has a name in column A and a longitude and a latitude in B and
C, so that each row imports as a point; the formula workbook's sheets are
numbers, dates, texts, booleans, errors, typed (error values typed in
beside formula errors), empty (empty-text results),
shared (formulas filled down and array formulas) and cross (formulas over
the other sheets). Sheet names are ASCII and the Excel 95 texts Latin-1:
an Excel 95 workbook stores them in its code page (1252 here).

With ROWS (Gnumeric and LibreOffice only) the workbook is one sheet
"points" of that many rows of formula results instead, for the import
benchmarks.
"""
import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import openpyxl

writer, output = sys.argv[1], sys.argv[2]
ROWS = 8
# Excel 95 holds no Chinese in code page 1252.
latin = writer.startswith("gnumeric-biff5")


def name(i):
    return ("Côte d'Ivoire %d" if latin else "站点 %d") % i


def place(i):
    return 100.0 + i * 0.5, 30.0 + i * 0.25


def header(sheet, *titles):
    sheet.append(["name", "lon", "lat"] + list(titles))


def start_row(i):
    return [name(i), *place(i)]


# Number formats of date and time cells: built-in ones (openpyxl stores
# these by their built-in id: 14, 22, 21, 20) and custom ones in lower and
# upper case.
DATE_FORMATS = ["mm-dd-yy", "yyyy-mm-dd", "YYYY-MM-DD", "m/d/yy h:mm", "YYYY/MM/DD HH:MM:SS", "h:mm:ss",
                "hh:mm", "d-mmm-yy"]
DATE_TITLES = ["builtin_date", "custom_date", "upper_date", "builtin_datetime", "upper_datetime",
               "builtin_time", "custom_time", "month_name"]
ERRORS = ["#DIV/0!", "#N/A", "#NUM!", "#VALUE!", "#REF!", "#NAME?", "#NULL!"]


def formula_workbook():
    book = openpyxl.Workbook()
    numbers = book.active
    numbers.title = "numbers"
    header(numbers, "plain", "product", "ratio", "percent", "fixed", "big")
    plain = [0, 7, -3.5, 113.3, 1.4132231404958677, 123456789012, 1e-7, 2 ** 40]
    for i in range(ROWS):
        r = i + 2
        numbers.append(start_row(i) + [plain[i], f"=B{r}*3.1", f"=B{r}/7", f"=C{r}/100", f"=ROUND(B{r}/3,2)",
                                       f"=B{r}*1000000000"])
        numbers.cell(r, 7).number_format = "0.00%"
        numbers.cell(r, 8).number_format = "0.00"

    dates = book.create_sheet("dates")
    header(dates, *DATE_TITLES)
    for i in range(ROWS):
        r = i + 2
        dates.append(start_row(i) + [f"=DATE(2024,{1 + i},{5 + i})", f"=DATE(1999,12,{24 + i})",
                                     f"=DATE(2031,{12 - i},{1 + 3 * i})", f"=DATE(2024,1,5)+TIME({i},{30 + i},0)",
                                     f"=DATE(1900,3,{1 + i})+TIME(23,59,{i})", f"=TIME({i + 1},{2 * i},{3 * i})",
                                     f"=TIME(12,{i * 7},0)", f"=DATE(2020,2,{22 + i})"])
        for column, form in enumerate(DATE_FORMATS):
            dates.cell(r, 4 + column).number_format = form

    texts = book.create_sheet("texts")
    header(texts, "plain", "joined", "digits", "long", "spaces")
    # No character beyond the basic plane in a formula's text: xlrd refuses
    # the STRING record Gnumeric and LibreOffice write for one in .xls.
    words = ["Zürich", "naïve café", "Ÿ ÿ", "Ærø", "Ångström", "Façade", "Øre", "Ñandú"] if latin else \
        ["东京", "北京 朝阳", "Zürich", "テスト", "中文，标点。", "ｆｕｌｌ ｗｉｄｔｈ", "emoji ☕", "混合 mixed"]
    for i in range(ROWS):
        r = i + 2
        texts.append(start_row(i) + [words[i], f'=D{r}&"-"&A{r}', f'=TEXT({i * 7},"000")', f'=REPT(D{r},{60 + i})',
                                     f'="  "&D{r}&"  "'])

    booleans = book.create_sheet("booleans")
    header(booleans, "plain", "compare", "logic")
    for i in range(ROWS):
        r = i + 2
        booleans.append(start_row(i) + [i % 2 == 0, f"=B{r}>101", f"=AND(C{r}>30.5,D{r})"])

    errors = book.create_sheet("errors")
    header(errors, "kind", "result", "beside", "mixed")
    formulas = ["=1/0", "=NA()", "=SQRT(-1)", '="a"+1', '=INDIRECT("ZZ0")', "=NOSUCHNAME(1)", "=B2:B3 C4:C5"]
    for i in range(ROWS):
        r = i + 2
        kind = "error " + ERRORS[i % len(ERRORS)]
        # A number column with an error result among its numbers.
        errors.append(start_row(i) + [kind, formulas[i % len(formulas)], f"=B{r}*2.2", 113.3 if i % 3 else "=1/0"])

    # Error values typed in (openpyxl stores a text that names an error as
    # an error cell, which the converters keep as one) beside formula
    # errors.
    typed = book.create_sheet("typed")
    header(typed, "typed", "result")
    for i in range(ROWS):
        r = i + 2
        typed.append(start_row(i) + [ERRORS[i // 2] if i % 2 else 5.5 + i, "=1/0" if i % 3 == 0 else f"=B{r}*2"])

    empty = book.create_sheet("empty")
    header(empty, "text_or_empty", "number_or_empty", "only_empty")
    for i in range(ROWS):
        r = i + 2
        empty.append(start_row(i) + [f'=IF(MOD({i},2)=0,"","x{i}")', f'=IF(MOD({i},3)=0,"",B{r}*1.5)',
                                     '=""'])

    shared = book.create_sheet("shared")
    header(shared, "filled", "filled_text", "array_cells", "array_sum")
    count = 30
    for i in range(count):
        r = i + 2
        shared.append(start_row(i) + [f"=B{r}*2+C{r}", f'=A{r}&"/"&ROW()', None, None])
    # Array formulas, as openpyxl 3.0 writes them: one over a range of
    # cells and one of a single cell.
    shared["F2"] = f"=B2:B{count + 1}*C2:C{count + 1}"
    shared.formula_attributes["F2"] = {"t": "array", "ref": f"F2:F{count + 1}"}
    shared["G2"] = f"=SUM(B2:B{count + 1}*C2:C{count + 1})"
    shared.formula_attributes["G2"] = {"t": "array", "ref": "G2"}

    cross = book.create_sheet("cross")
    header(cross, "number", "text", "date", "boolean", "error", "sum")
    for i in range(ROWS):
        r = i + 2
        cross.append(start_row(i) + [f"=numbers!E{r}*2", f"=texts!D{r}", f"=dates!E{r}", f"=booleans!E{r}",
                                     f"=errors!E{r}", f"=SUM(numbers!D2:D{ROWS + 1})"])
        cross.cell(r, 6).number_format = "yyyy-mm-dd"
    return book


class Error:
    """An error cell of the value sheets."""

    def __init__(self, kind):
        self.kind = kind


def points_workbook(count):
    """One sheet "points" of `count` data rows of formula results: a name,
    the longitude and latitude, a number, a date in a custom format, a
    text, a boolean and, in every 1,000th row, an error."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "points"
    header(sheet, "number", "date", "text", "boolean", "result")
    for i in range(count):
        r = i + 2
        lon, lat = 73.5 + (i * 0.137) % 61.0, 18.2 + (i * 0.071) % 35.0
        sheet.append(["p%d" % i, lon, lat, f"=B{r}*C{r}/7", f"=DATE(2000,1,1)+{i % 9000}", f'="n"&ROW()',
                      f"=B{r}>100", "=1/0" if i % 1000 == 999 else f"=C{r}-B{r}"])
        sheet.cell(r, 5).number_format = "yyyy-mm-dd"
    return book


def value_sheets():
    """The sheets of plain values, for the writers that store no formula
    results: per sheet its name, its rows and the number format of each
    column that has one (by 0-based column)."""
    sheets = []
    rows = [["name", "lon", "lat", "plain", "fraction", "big"]]
    for i, value in enumerate([0, 7, -3.5, 113.3, 1.4132231404958677, 123456789012, 1e-7, 2 ** 40]):
        rows.append(start_row(i) + [value, value / 7, value * 1e9])
    sheets.append(("numbers", rows, {}))

    rows = [["name", "lon", "lat"] + DATE_TITLES]
    for i in range(ROWS):
        rows.append(start_row(i) + [datetime.date(2024, 1 + i, 5 + i), datetime.date(1999, 12, 24 + i),
                                    datetime.date(2031, 12 - i, 1 + 3 * i), datetime.datetime(2024, 1, 5, i, 30 + i),
                                    datetime.datetime(1900, 3, 1 + i, 23, 59, i), datetime.time(i + 1, 2 * i, 3 * i),
                                    datetime.time(12, 7 * i), datetime.date(2020, 2, 22 + i)])
    sheets.append(("dates", rows, {3 + column: form for column, form in enumerate(DATE_FORMATS)}))

    rows = [["name", "lon", "lat", "plain", "digits", "long"]]
    words = ["东京", "北京 朝阳", "Zürich", "テスト", "中文，标点。", "𠀀 extension B", "emoji ☕", "混合 mixed"]
    for i in range(ROWS):
        rows.append(start_row(i) + [words[i], "%03d" % (i * 7), words[i] * (60 + i)])
    sheets.append(("texts", rows, {}))

    rows = [["name", "lon", "lat", "plain", "other"]]
    for i in range(ROWS):
        rows.append(start_row(i) + [i % 2 == 0, i % 3 == 0])
    sheets.append(("booleans", rows, {}))

    rows = [["name", "lon", "lat", "kind", "result", "mixed"]]
    for i in range(ROWS):
        kind = ERRORS[i % len(ERRORS)]
        rows.append(start_row(i) + ["error " + kind, Error(kind), 113.3 if i % 3 else Error("#DIV/0!")])
    sheets.append(("errors", rows, {}))
    return sheets


def with_phonetic_runs(path):
    """Moves the texts 东京 and 北京 朝阳 of the texts sheet (D2, D3) into a
    shared-string table (openpyxl 3.0 writes every text inline) and gives
    them the phonetic runs Excel stores for Japanese input: one as a plain
    text, one as two rich-text runs."""
    strings = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
               '<si><t>东京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh>'
               '<phoneticPr fontId="0" type="noConversion"/></si>'
               '<si><r><t>北京</t></r><r><rPr><b/></rPr><t xml:space="preserve"> 朝阳</t></r>'
               '<rPh sb="0" eb="2"><t>ペキン</t></rPh><rPh sb="3" eb="5"><t>チャオヤン</t></rPh>'
               '<phoneticPr fontId="0" type="noConversion"/></si></sst>')
    def inline(cell, text):
        # openpyxl writes characters beyond ASCII as character references.
        escaped = "".join(c if ord(c) < 128 else "&#%d;" % ord(c) for c in text)
        return r'<c r="%s"([^>]*) t="inlineStr"><is><t>%s</t></is></c>' % (cell, escaped)

    edits = {
        "xl/worksheets/sheet3.xml": [(inline("D2", "东京"), r'<c r="D2"\1 t="s"><v>0</v></c>'),
                                     (inline("D3", "北京 朝阳"), r'<c r="D3"\1 t="s"><v>1</v></c>')],
        "[Content_Types].xml": [(r"</Types>", '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                                 'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')],
        "xl/_rels/workbook.xml.rels": [(r"</Relationships>", '<Relationship Id="rIdStrings" Type="http://schemas.'
                                        'openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
                                        'Target="sharedStrings.xml"/></Relationships>')],
    }
    folder = tempfile.mkdtemp()
    try:
        copy = os.path.join(folder, "copy.xlsx")
        with zipfile.ZipFile(path) as source, zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED) as target:
            names = source.namelist()
            assert "xl/sharedStrings.xml" not in names, "openpyxl wrote a shared-string table"
            for info in source.infolist():
                data = source.read(info.filename)
                for pattern, replacement in edits.get(info.filename, []):
                    text, count = re.subn(pattern, replacement, data.decode("utf-8"))
                    assert count == 1, "%s: %s not found" % (info.filename, pattern)
                    data = text.encode("utf-8")
                target.writestr(info, data)
            target.writestr("xl/sharedStrings.xml", strings)
        shutil.move(copy, path)
    finally:
        shutil.rmtree(folder)


# The custom number formats of the Excel 95 workbook in the order of
# FORMAT indexes 50, 51 … that "gnumeric-biff5-numbered" gives them.
NUMBERED_FORMATS = ["m/d/yy h:mm", "YYYY-MM-DD", "d-mmm-yy", "YYYY/MM/DD HH:MM:SS", "hh:mm", "yyyy-mm-dd"]


def renumber_formats(path):
    """Gives the custom number formats (FORMAT records from index 50) of
    the BIFF5 workbook at `path` the indexes of NUMBERED_FORMATS, in that
    order in the stream, and its cell formats (XF records) the same: the
    workbook stream keeps its length, and is written back in its sectors."""
    data = bytearray(open(path, "rb").read())
    size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    fat = []
    for place in struct.unpack_from("<109I", data, 0x4C)[:struct.unpack_from("<I", data, 0x2C)[0]]:
        fat += struct.unpack_from("<%dI" % (size // 4), data, (place + 1) * size)

    def chain(start):
        sectors = []
        while start < 0xFFFFFFFA:
            sectors.append(start)
            start = fat[start]
        return sectors

    directory = b"".join(data[(s + 1) * size:(s + 2) * size] for s in chain(struct.unpack_from("<I", data, 0x30)[0]))
    sectors, length = None, 0
    for at in range(0, len(directory), 128):
        characters = struct.unpack_from("<H", directory, at + 0x40)[0]
        if directory[at:at + characters - 2].decode("utf-16-le") == "Book":
            start, length = struct.unpack_from("<II", directory, at + 0x74)
            sectors = chain(start)
    assert sectors, "no Book stream"
    stream = bytearray(b"".join(data[(s + 1) * size:(s + 2) * size] for s in sectors)[:length])
    formats, first, end, at = {}, None, None, 0
    while at + 4 <= len(stream):
        kind, length = struct.unpack_from("<HH", stream, at)
        if kind == 0x041E and struct.unpack_from("<H", stream, at + 4)[0] >= 50:
            first = at if first is None else first
            formats[struct.unpack_from("<H", stream, at + 4)[0]] = bytes(stream[at + 6:at + 4 + length])
            end = at + 4 + length
        elif kind == 0x00E0 and formats:
            old = struct.unpack_from("<H", stream, at + 6)[0]
            if old in formats:
                code = formats[old][1:].decode("latin-1")
                struct.pack_into("<H", stream, at + 6, 50 + NUMBERED_FORMATS.index(code))
        elif kind == 0x000A:
            break
        at += 4 + length
    codes = sorted(formats.values(), key=lambda text: NUMBERED_FORMATS.index(text[1:].decode("latin-1")))
    assert [text[1:].decode("latin-1") for text in codes] == NUMBERED_FORMATS, "other formats: %r" % codes
    block = b"".join(struct.pack("<HHH", 0x041E, 2 + len(text), 50 + i) + text for i, text in enumerate(codes))
    assert len(block) == end - first
    stream[first:end] = block
    for i, place in enumerate(sectors):
        part = stream[i * size:(i + 1) * size]
        data[(place + 1) * size:(place + 1) * size + len(part)] = part
    open(path, "wb").write(data)


def run(arguments, **options):
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300, **options)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (arguments[0], done.stdout.decode("utf-8", "replace")))


if writer.startswith(("gnumeric-", "libreoffice-")):
    folder = tempfile.mkdtemp()
    try:
        os.mkdir(os.path.join(folder, "in"))
        source = os.path.join(folder, "in", "source.xlsx")
        (points_workbook(int(sys.argv[3])) if len(sys.argv) > 3 else formula_workbook()).save(source)
        suffix = writer.split("-")[1]
        if writer.startswith("gnumeric-"):
            arguments = ["ssconvert"]
            if writer.startswith("gnumeric-biff5"):
                arguments.append("--export-type=Gnumeric_Excel:excel_biff7")
            run(arguments + [source, output])
            if writer == "gnumeric-biff5-numbered":
                renumber_formats(output)
        else:
            # A profile of its own, so that no other LibreOffice running on
            # the machine takes the conversion over, and nothing is written
            # into the home folder.
            profile = os.path.join(folder, "profile")
            environment = dict(os.environ, HOME=profile)
            run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                 "--convert-to", suffix, "--outdir", folder, source], env=environment)
            shutil.move(os.path.join(folder, "source." + suffix), output)
    finally:
        shutil.rmtree(folder)
elif writer in ("openpyxl", "openpyxl-1904"):
    book = openpyxl.Workbook()
    book.remove(book.active)
    if writer == "openpyxl-1904":
        book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for title, rows, formats in value_sheets():
        sheet = book.create_sheet(title)
        for values in rows:
            # openpyxl stores a text that names an error as an error cell.
            sheet.append([value.kind if isinstance(value, Error) else value for value in values])
        for column, form in formats.items():
            for r in range(2, len(rows) + 1):
                sheet.cell(r, column + 1).number_format = form
    book.save(output)
    with_phonetic_runs(output)
elif writer == "xlwt":
    import xlwt

    # By code: xlwt's own table of error names gives #VALUE! the code of
    # #NUM! and knows neither #N/A nor #NUM!.
    BIFF_ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D, "#NUM!": 0x24,
                   "#N/A": 0x2A}
    book = xlwt.Workbook(encoding="utf-8")
    for title, rows, formats in value_sheets():
        sheet = book.add_sheet(title)
        styles = {column: xlwt.easyxf(num_format_str=form) for column, form in formats.items()}
        for r, values in enumerate(rows):
            for column, value in enumerate(values):
                if isinstance(value, Error):
                    sheet.row(r).set_cell_error(column, BIFF_ERRORS[value.kind])
                elif r > 0 and column in styles:
                    sheet.write(r, column, value, styles[column])
                else:
                    sheet.write(r, column, value)
    book.save(output)
else:
    sys.exit("unknown writer " + writer)
