#!/usr/bin/python3
"""Makes the edge-case workbooks of the Excel import tests at test time.

usage: makeworkbook.py KIND OUTPUT [N]
  duplicates  headers 名称, (blank), 名称, Code, CODE and two rows
  rows N      headers lon, lat and N rows of real quake positions (readxl)
  longcell N  headers lon, lat, note; one row whose note has N characters
  decimals    headers lon, lat, value; rows whose values are small decimals
              (0.0001, 0.000001, 1.5e-7) and 123456789.123
  entries N   a zip archive of N flat entries named .xlsx
  bomb        a zip archive whose one entry unpacks to 600 MiB
  lying-bomb  a GDAL-written workbook (readxl's datasets.xlsx through ogr2ogr)
              whose shared strings unpack to 600 MiB while the zip's
              directory says 1,000 bytes
  entity      the same workbook with a sheet that declares entities and
              expands them in its cells
  shared-index  the same workbook with a cell naming shared string 99999
  shared-index-prefixed  the same, the sheet's elements under a namespace
              prefix and the index written as a character reference
  shared-index-cut N  the shared-index workbook with the XML of that sheet
              cut after N percent of its bytes
  projected EPSG  headers name, 东坐标, 北坐标: real places projected with cs2cs
              (3857: the quakes of readxl; 32650, WGS 84 / UTM 50N, and 4509,
              CGCS2000 / Gauss-Kruger CM 117E: the Natural Earth cities
              between 114 and 120 E)
  encrypted   readxl's datasets.xlsx protected with the password "tessary"
              the way Excel stores it: ECMA-376 standard encryption (AES-128)
              in an OLE compound file
  cut-sheet N readxl's datasets.xlsx with the XML of its sheet "quakes" cut
              after N percent of its bytes, the archive otherwise sound
  damaged-deflate N  readxl's datasets.xlsx with 16 bytes of the compressed
              stream of "quakes" inverted at N percent of it, in place (the
              archive's sizes and checksum left as they were)
  cut-xls N   readxl's datasets.xls cut after N percent of its bytes
  zeroed-xls N  readxl's datasets.xls with the 512-byte sector that holds
              N percent of its bytes overwritten by zero bytes
  filled-xls N  the same with the sector's bytes all 0xFF
  small-xls   a BIFF8 workbook of one sheet "a" with one number, its stream
              small enough for the compound file's mini stream
  small-xls-zeroed  the same with 8 zero bytes in place of the number's cell
  small-formula-xls  the same with a header "v" over a formula whose stored
              result is 42.5
  swapped-xls readxl's datasets.xls with the sheet offsets of "iris" and
              "quakes" swapped in the workbook's sheet list
  retyped-xls OLD:NEW:N  readxl's datasets.xls with the type of the N-th
              record of type OLD in the sheet "quakes" set to NEW (hex),
              written in place through the file's own sector chain
  datemode-xls N  readxl's deaths.xls with its date system (DATEMODE) set
              to N
  boundsheet-xls MODE  readxl's deaths.xls with one bit of the sheet list's
              entry of "arts" changed in place, so that the name's length
              runs past the record: MODE "length" counts 5 characters for
              the 4 there are, "wide" marks the 4 bytes as 2-byte characters
  xlwt-grid ROWSxCOLUMNS[t]  one sheet "grid" written by xlwt: a header
              c0, c1, ... over ROWS rows of COLUMNS numbers; with "t" every
              second column holds a different Chinese text in each row
  workbook-stream [FILE]  the "Workbook" stream of readxl's datasets.xls
              (or of the .xls FILE), read through the file's sector chain
  stored-changed  readxl's datasets.xlsx with the sheet "quakes" stored
              uncompressed and one value changed in place (-20.42 to -29.42),
              the archive's checksum left as it was
  moved-sheet TARGET  readxl's datasets.xlsx with the sheet "quakes" moved
              to where the relationship target TARGET leads (from "xl/", or
              from the root when it starts with "/")
  moved-sheet-index TARGET  the same with the sheet's first shared-string
              cell naming shared string 99999
  utf16-rels  readxl's datasets.xlsx with xl/workbook.xml and its
              relationships in UTF-16
  utf16-rels-index  the same with the sheet "quakes" moved to xl/sheets/x.xml
              and naming shared string 99999
  utf16-entity  readxl's datasets.xlsx with xl/workbook.xml in UTF-16,
              declaring an entity that a sheet's name uses
  stored      readxl's datasets.xlsx with every part stored uncompressed
  strings-case  readxl's datasets.xlsx with its shared strings stored as
              xl/SharedStrings.xml
  backslashes readxl's datasets.xlsx with its entries named with backslashes
              (as some Windows tools write them)
  formula-results N  an .xls workbook whose cells hold formulas with the
              results a spreadsheet stored for them (xlwt writes none, so
              its FORMULA records are given them here, with a STRING record
              after each text): sheet 公式 with numbers (lon, lat, a column
              with one plain 7 among them), texts (one empty, one of 3,000
              Chinese characters, one of a shared formula), booleans, dates
              and error results (D10, H4, H7, H11); sheet 更多 with N rows of
              number and text results; sheet 长公式 with a text result of
              5,000 Chinese characters in B2, over a CONTINUE record
  formula-results-split N  the same with every FORMULA record of a number,
              boolean or error result cut after 16 bytes (row, column,
              format, result, flags), its rest in a CONTINUE record after
              it, as a writer may continue a record
  formula-results-split-all N  the same with the FORMULA records of text
              results cut too (xlrd cannot read those: it looks for the
              STRING record right after the FORMULA record)
  formula-results-cut N  the same with the STRING record of 公式!E6 (the
              text "p5") counting 40 characters where it holds 2
  formula-results-short N  the same with the FORMULA record of 公式!B2 cut
              to its first 10 bytes (row, column, format, half the result)
  formula-results-short16 N  the same with the FORMULA record of 公式!B3
              (the number 116.5) cut to its first 16 bytes, no CONTINUE after
  formula-results-kind N  the same with the result of 公式!D2 (the number
              1.5) replaced by a result of kind 9, which the format has not
  formula-values N  the same workbook with each result written as a plain
              cell in place of its formula (errors and the empty text left
              unwritten; 长公式!B2 holds one character)
  headers H   one sheet "data" under the headers H (separated by "|", an
              empty one leaves its cell unwritten) and one row whose cells
              name their columns (v1, v2, ...); .xls through xlwt, else
              .xlsx through openpyxl
"""
import csv
import hashlib
import io
import os
import re
import struct
import subprocess
import sys
import zipfile

import openpyxl

kind, output = sys.argv[1], sys.argv[2]
argument = sys.argv[3] if len(sys.argv) > 3 else "0"
count = int(argument) if argument.isdigit() else 0
QUAKES = "/usr/lib/R/site-library/readxl/extdata/datasets.xlsx"


def quake_positions():
    # Read through GDAL, the reader the import itself uses.
    text = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", QUAKES, "quakes", "-oo", "HEADERS=FORCE",
                           "-oo", "FIELD_TYPES=AUTO"], check=True, capture_output=True, text=True).stdout
    rows = list(csv.DictReader(io.StringIO(text)))
    # Longitudes past 180 are folded back so that every row is a point.
    return [(float(r["long"]) - 360 if float(r["long"]) > 180 else float(r["long"]), float(r["lat"])) for r in rows]



def projected_places(epsg):
    """Name, easting and northing of real places, projected by cs2cs."""
    if epsg == 3857:
        places = [("quake %d" % (i + 1), lon, lat) for i, (lon, lat) in enumerate(quake_positions())]
        source, lat_first = "OGC:CRS84", False
    elif epsg in (32650, 4509):
        shp = "/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp"
        text = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", shp, "-lco", "GEOMETRY=AS_XY"],
                              check=True, capture_output=True, text=True).stdout
        places = [(r["name"], float(r["X"]), float(r["Y"])) for r in csv.DictReader(io.StringIO(text))
                  if 114 <= float(r["X"]) <= 120 and 18 <= float(r["Y"]) <= 54]
        # CGCS2000 latitude/longitude, in the EPSG axis order.
        source, lat_first = ("EPSG:4490", True) if epsg == 4509 else ("OGC:CRS84", False)
    else:
        sys.exit("no places for EPSG:%d" % epsg)
    lines = "".join("%.9f %.9f\n" % ((lat, lon) if lat_first else (lon, lat)) for _, lon, lat in places)
    out = subprocess.run(["cs2cs", "-d", "4", source, "EPSG:%d" % epsg], input=lines, check=True,
                         capture_output=True, text=True).stdout.split("\n")
    rows = []
    for (name, _, _), line in zip(places, out):
        a, b = (float(v) for v in line.split()[:2])
        # The Gauss-Kruger systems list northing first.
        rows.append((name, b, a) if epsg == 4509 else (name, a, b))
    return rows


def cfb(streams):
    """A version 3 OLE compound file (512-byte sectors) holding `streams`
    (name -> bytes) in its root storage; streams under 4096 bytes go to the
    mini stream, as the format requires."""
    free, end, fat_mark = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
    pad = lambda data, size: data + b"\0" * (-len(data) % size)
    mini = b""
    mini_fat = []
    big = []
    entries = []
    for name, data in streams.items():
        if len(data) < 4096:
            first = len(mini) // 64
            count = -(-len(data) // 64)
            mini_fat += [first + i + 1 for i in range(count - 1)] + [end]
            mini += pad(data, 64)
            entries.append((name, first, len(data)))
        else:
            big.append((name, data))
            entries.append((name, None, len(data)))
    # Sectors after the FAT: directory, mini FAT, mini stream, big streams.
    mini_fat_bytes = pad(b"".join(struct.pack("<I", v) for v in mini_fat), 512)
    mini_stream = pad(mini, 512)
    body_sectors = 1 + len(mini_fat_bytes) // 512 + len(mini_stream) // 512 \
        + sum(-(-len(d) // 512) for _, d in big)
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + body_sectors:
        fat_sectors += 1
    assert fat_sectors <= 109
    fat = [fat_mark] * fat_sectors
    chain = lambda count: [len(fat) + i + 1 for i in range(count - 1)] + [end] if count else []
    directory_sector = len(fat)
    fat += chain(1)
    mini_fat_sector = len(fat)
    fat += chain(len(mini_fat_bytes) // 512)
    mini_stream_sector = len(fat)
    fat += chain(len(mini_stream) // 512)
    starts = {}
    for name, data in big:
        starts[name] = len(fat)
        fat += chain(-(-len(data) // 512))
    fat += [free] * (fat_sectors * 128 - len(fat))

    def entry(name, kind, start, size, child=free, left=free, right=free):
        encoded = (name + "\0").encode("utf-16-le")
        return struct.pack("<64sHBBIII16sIQQIQ", encoded, len(encoded), kind, 1, left, right, child,
                           b"\0" * 16, 0, 0, 0, start, size)
    # All streams hang off the root as one chain of right siblings, ordered
    # by the format's rule (shorter names first, then by upper-case name).
    order = sorted(range(len(entries)), key=lambda i: (len(entries[i][0]), entries[i][0].upper()))
    directory = [entry("Root Entry", 5, mini_stream_sector if mini else end, len(mini), child=order[0] + 1)]
    for i, (name, first, size) in enumerate(entries):
        position = order.index(i)
        right = order[position + 1] + 1 if position + 1 < len(order) else free
        directory.append(entry(name, 2, first if first is not None else starts[name], size, right=right))
    directory_bytes = pad(b"".join(directory), 512)
    assert len(directory_bytes) == 512
    difat = list(range(fat_sectors)) + [free] * (109 - fat_sectors)
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", bytes.fromhex("D0CF11E0A1B11AE1"), b"\0" * 16, 0x3E, 3,
                         0xFFFE, 9, 6, b"\0" * 6, 0, fat_sectors, directory_sector, 0, 4096,
                         mini_fat_sector if mini else end, len(mini_fat_bytes) // 512 if mini else 0, end, 0)
    header += b"".join(struct.pack("<I", v) for v in difat)
    body = b"".join(struct.pack("<I", v) for v in fat) + directory_bytes + mini_fat_bytes + mini_stream
    for _, data in big:
        body += pad(data, 512)
    return header + body


def encrypted_workbook(package, password):
    """`package` (the bytes of an .xlsx) encrypted with ECMA-376 standard
    encryption: AES-128 in ECB mode, key from SHA-1 over the salted password
    with 50,000 rounds."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    def aes(key, data):
        encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        return encryptor.update(data) + encryptor.finalize()

    salt = os.urandom(16)
    h = hashlib.sha1(salt + password.encode("utf-16-le")).digest()
    for i in range(50000):
        h = hashlib.sha1(struct.pack("<I", i) + h).digest()
    h = hashlib.sha1(h + struct.pack("<I", 0)).digest()
    x1 = hashlib.sha1(bytes(b ^ 0x36 for b in h.ljust(64, b"\0"))).digest()
    key = x1[:16]
    verifier = os.urandom(16)
    verifier_hash = hashlib.sha1(verifier).digest()
    provider = "Microsoft Enhanced RSA and AES Cryptographic Provider\0".encode("utf-16-le")
    header = struct.pack("<IIIIIIII", 0x24, 0, 0x660E, 0x8004, 128, 0x18, 0, 0) + provider
    info = struct.pack("<HHII", 4, 2, 0x24, len(header)) + header
    info += struct.pack("<I", 16) + salt + aes(key, verifier) + struct.pack("<I", 20) \
        + aes(key, verifier_hash.ljust(32, b"\0"))
    body = package + b"\0" * (-len(package) % 16)
    encrypted = struct.pack("<Q", len(package)) + aes(key, body)
    return cfb({"EncryptionInfo": info, "EncryptedPackage": encrypted})


def gdal_workbook():
    """Entries (name, bytes) of readxl's datasets.xlsx as GDAL writes it."""
    plain = os.path.join(os.path.dirname(output), "gdal-written.xlsx")
    subprocess.run(["ogr2ogr", "-f", "XLSX", plain, QUAKES, "-oo", "HEADERS=FORCE", "-oo", "FIELD_TYPES=AUTO"],
                   check=True, capture_output=True)
    with zipfile.ZipFile(plain) as archive:
        entries = [(info.filename, archive.read(info)) for info in archive.infolist()]
    os.remove(plain)
    return entries


def write_entries(entries):
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)


QUAKES_SHEET = "xl/worksheets/sheet4.xml"


def readxl_entries():
    with zipfile.ZipFile(QUAKES) as archive:
        return [(info, archive.read(info.filename)) for info in archive.infolist()]


def workbook_stream_places(data):
    """The file offset of each byte of the "Workbook" stream of a version 3
    compound file whose FAT sectors the header lists."""
    sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    fat = []
    for i in range(struct.unpack_from("<I", data, 0x2C)[0]):
        place = struct.unpack_from("<I", data, 0x4C + 4 * i)[0]
        fat += struct.unpack_from("<%dI" % (sector // 4), data, (place + 1) * sector)

    def chain(start):
        while start < 0xFFFFFFF0:
            yield start
            start = fat[start]
    directory = b"".join(data[(s + 1) * sector:(s + 2) * sector]
                         for s in chain(struct.unpack_from("<I", data, 0x30)[0]))
    for at in range(0, len(directory), 128):
        length = struct.unpack_from("<H", directory, at + 0x40)[0]
        if directory[at:at + length - 2].decode("utf-16-le") == "Workbook":
            start, size = struct.unpack_from("<II", directory, at + 0x74)
            sectors = list(chain(start))
            return [(sectors[o // sector] + 1) * sector + o % sector for o in range(size)]
    sys.exit("no workbook stream")


def biff_records(stream):
    at = 0
    while at + 4 <= len(stream):
        kind_, length = struct.unpack_from("<HH", stream, at)
        yield at, kind_, length
        at += 4 + length


if kind == "workbook-stream":
    with open(argument if os.path.isfile(argument) else QUAKES[:-1], "rb") as source:
        data = source.read()
    with open(output, "wb") as out:
        out.write(bytes(data[p] for p in workbook_stream_places(data)))
    sys.exit(0)

if kind == "datemode-xls":
    # readxl's deaths.xls (dates of birth and death) with the date system
    # of its DATEMODE record set to N.
    with open(os.path.join(os.path.dirname(QUAKES), "deaths.xls"), "rb") as source:
        data = bytearray(source.read())
    places = workbook_stream_places(data)
    stream = bytes(data[p] for p in places)
    modes = [at for at, kind_, length in biff_records(stream) if kind_ == 0x0022 and length == 2]
    assert len(modes) == 1
    for i, byte in enumerate(struct.pack("<H", count)):
        data[places[modes[0] + 4 + i]] = byte
    with open(output, "wb") as out:
        out.write(data)
    sys.exit(0)

if kind == "boundsheet-xls":
    with open(os.path.join(os.path.dirname(QUAKES), "deaths.xls"), "rb") as source:
        data = bytearray(source.read())
    places = workbook_stream_places(data)
    stream = bytes(data[p] for p in places)
    arts = [at for at, kind_, length in biff_records(stream)
            if kind_ == 0x0085 and stream[at + 12:at + 4 + length] == b"arts"]
    assert len(arts) == 1
    # The name's length (4, to 5) or its option byte (0, to 1).
    data[places[arts[0] + 4 + (6 if argument == "length" else 7)]] ^= 0x01
    with open(output, "wb") as out:
        out.write(data)
    sys.exit(0)

if kind == "xlwt-grid":
    import xlwt
    rows, columns = (int(v) for v in argument.rstrip("t").split("x"))
    texts = argument.endswith("t")
    book = xlwt.Workbook(encoding="utf-8")
    grid = book.add_sheet("grid")
    for column in range(columns):
        grid.write(0, column, "c%d" % column)
    for r in range(1, rows + 1):
        row = grid.row(r)
        for column in range(columns):
            row.write(column, "文本%d-%d" % (r, column) if texts and column % 2 else r * 0.5 + column)
    book.save(output)
    sys.exit(0)

if kind in ("swapped-xls", "retyped-xls"):
    with open(QUAKES[:-1], "rb") as source:
        data = bytearray(source.read())
    places = workbook_stream_places(data)
    stream = bytes(data[p] for p in places)

    def put(at, raw):
        for i, byte in enumerate(raw):
            data[places[at + i]] = byte
    sheets = [(at, struct.unpack_from("<I", stream, at + 4)[0], stream[at + 12:at + 4 + length])
              for at, kind_, length in biff_records(stream) if kind_ == 0x0085]
    assert [name for _, _, name in sheets] == [b"iris", b"mtcars", b"chickwts", b"quakes"]
    if kind == "swapped-xls":
        put(sheets[0][0] + 4, struct.pack("<I", sheets[3][1]))
        put(sheets[3][0] + 4, struct.pack("<I", sheets[0][1]))
    else:
        old, new, nth = (int(v, 16) for v in argument.split(":"))
        found = [at for at, kind_, _ in biff_records(stream) if at > sheets[3][1] and kind_ == old]
        put(found[nth], struct.pack("<H", new))
    with open(output, "wb") as out:
        out.write(data)
    sys.exit(0)

if kind in ("backslashes", "strings-case"):
    with zipfile.ZipFile(output, "w") as archive:
        for info, data in readxl_entries():
            if not info.filename.endswith("/"):
                name = info.filename.replace("/", "\\") if kind == "backslashes" \
                    else info.filename.replace("sharedStrings", "SharedStrings")
                renamed = zipfile.ZipInfo(name, info.date_time)
                archive.writestr(renamed, data, compress_type=info.compress_type)
    sys.exit(0)

if kind in ("stored-changed", "stored", "moved-sheet", "moved-sheet-index", "utf16-rels", "utf16-rels-index",
            "utf16-entity"):
    rels = "xl/_rels/workbook.xml.rels"
    target = argument if kind.startswith("moved-sheet") else "sheets/x.xml"
    moved = kind.startswith("moved-sheet") or kind == "utf16-rels-index"
    place = target[1:] if target.startswith("/") else os.path.normpath("xl/" + target)

    def utf16(data):
        return b"\xff\xfe" + data.replace(b'encoding="UTF-8"', b'encoding="UTF-16"').decode().encode("utf-16-le")
    with zipfile.ZipFile(output, "w") as archive:
        for info, data in readxl_entries():
            if info.filename.endswith("/"):
                continue
            compression = info.compress_type
            if info.filename == QUAKES_SHEET:
                if kind.endswith("-index"):
                    data = re.sub(rb'(t="s"><v>)\d+(</v>)', rb"\g<1>99999\2", data, count=1)
                if kind == "stored-changed":
                    compression = zipfile.ZIP_STORED
                if moved:
                    info = zipfile.ZipInfo(place, info.date_time)
            if kind == "stored":
                compression = zipfile.ZIP_STORED
            if info.filename == rels and moved:
                data = data.replace(b'Target="worksheets/sheet4.xml"', b'Target="%s"' % target.encode())
            if kind == "utf16-entity" and info.filename == "xl/workbook.xml":
                data = data.replace(b"<workbook ", b'<!DOCTYPE workbook [<!ENTITY q "quakes">]><workbook ', 1)
                data = utf16(data.replace(b'name="quakes"', b'name="&q;"'))
            elif kind.startswith("utf16-rels") and info.filename in (rels, "xl/workbook.xml"):
                data = utf16(data)
            archive.writestr(info, data, compress_type=compression)
    if kind == "stored-changed":
        with open(output, "r+b") as out:
            data = bytearray(out.read())
            # The first row's latitude; the sheet's bytes lie in the file as they are.
            at = data.find(b"<v>-20.42</v>")
            assert at > 0
            data[at:at + 13] = b"<v>-29.42</v>"
            out.seek(0)
            out.write(data)
    sys.exit(0)

if kind == "cut-sheet":
    with zipfile.ZipFile(output, "w") as archive:
        for info, data in readxl_entries():
            if info.filename == QUAKES_SHEET:
                data = data[:len(data) * count // 100]
            archive.writestr(info, data, compress_type=info.compress_type)
    sys.exit(0)

if kind == "damaged-deflate":
    with open(QUAKES, "rb") as source:
        data = bytearray(source.read())
    with zipfile.ZipFile(QUAKES) as archive:
        info = archive.getinfo(QUAKES_SHEET)
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    start = info.header_offset + 30 + name_length + extra_length + info.compress_size * count // 100
    for i in range(16):
        data[start + i] ^= 0xFF
    with open(output, "wb") as out:
        out.write(data)
    sys.exit(0)

if kind in ("formula-results", "formula-values", "formula-results-split", "formula-results-split-all",
            "formula-results-cut", "formula-results-short", "formula-results-short16", "formula-results-kind"):
    import xlwt

    formulas = kind != "formula-values"
    book = xlwt.Workbook(encoding="utf-8")
    day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    # The result of each formula cell by (sheet, row, column): ("n", number),
    # ("s", text), ("b", bool), ("e", error code) or ("empty",).
    results = {}
    shared = set()

    def put(sheet_index, sheet, row, column, result, style=None):
        if formulas:
            results[(sheet_index, row, column)] = result
            formula = xlwt.Formula('"p"&"1"' if result[0] == "s" else "1+1")
            sheet.write(row, column, formula, style) if style else sheet.write(row, column, formula)
        elif result[0] in ("n", "s", "b") and result[1] != "":
            sheet.write(row, column, result[1], style) if style else sheet.write(row, column, result[1])

    sheet = book.add_sheet("公式")
    for column, header in enumerate(["名称", "lon", "lat", "数值", "文本", "布尔", "日期", "错误"]):
        sheet.write(0, column, header)
    errors = {(9, 3): 0x07, (3, 7): 0x07, (6, 7): 0x2A, (10, 7): 0x0F}
    for i in range(1, 13):
        sheet.write(i, 0, "点%d" % i)
        put(0, sheet, i, 1, ("n", 116.0 + i * 0.25))
        put(0, sheet, i, 2, ("n", 39.0 + i * 0.125))
        if i == 5:
            sheet.write(i, 3, 7)
        else:
            put(0, sheet, i, 3, ("e", errors[(i, 3)]) if (i, 3) in errors else ("n", i * 1.5))
        text = ("empty",) if i == 4 else ("s", "北京" * 1500) if i == 7 else ("s", "p%d" % i)
        put(0, sheet, i, 4, text)
        if i == 2:
            shared.add((0, i, 4))
        put(0, sheet, i, 5, ("b", i % 2 == 0))
        put(0, sheet, i, 6, ("n", 40000 + i * 31), day)
        put(0, sheet, i, 7, ("e", errors[(i, 7)]) if (i, 7) in errors else ("n", i))
    more = book.add_sheet("更多")
    more.write(0, 0, "x")
    more.write(0, 1, "t")
    for i in range(1, count + 1):
        put(1, more, i, 0, ("n", i + 0.5))
        put(1, more, i, 1, ("s", "行%d" % i))
    long_text = book.add_sheet("长公式")
    long_text.write(0, 0, "名称")
    long_text.write(0, 1, "说明")
    long_text.write(1, 0, "a")
    if formulas:
        put(2, long_text, 1, 1, ("s", "长" * 5000))
    else:
        # As a shared text it could run over two CONTINUE records, beyond
        # GDAL's reader.
        long_text.write(1, 1, "长")
    if not formulas:
        book.save(output)
        sys.exit(0)
    plain = output + ".xlwt"
    book.save(plain)
    with open(plain, "rb") as source:
        data = source.read()
    os.remove(plain)
    stream = bytes(data[p] for p in workbook_stream_places(data))

    def record(kind_, body):
        return struct.pack("<HH", kind_, len(body)) + body

    def text_records(text, counted=None):
        """A STRING record holding `text`, continued where it runs over 8,224
        bytes; each continuation starts with the flag byte of its own part.
        Its count says `counted` characters when given."""
        wide = any(ord(c) > 0xFF for c in text)
        encoded = text.encode("utf-16-le" if wide else "latin-1")
        step = 2 if wide else 1
        first = 8224 - 3
        first -= first % step
        out = record(0x0207, struct.pack("<HB", counted or len(text), wide) + encoded[:first])
        at = first
        while at < len(encoded):
            part = 8224 - 1
            part -= part % step
            out += record(0x003C, bytes([wide]) + encoded[at:at + part])
            at += part
        return out

    out = b""
    substream = -1
    depth = 0
    for at, kind_, length in biff_records(stream):
        body = stream[at + 4:at + 4 + length]
        if kind_ == 0x0809:
            if depth == 0:
                substream += 1
            depth += 1
        elif kind_ == 0x000A:
            depth -= 1
        if kind_ == 0 and depth == 0:
            break
        if kind_ == 0x0006 and depth == 1 and substream >= 1:
            row, column = struct.unpack_from("<HH", body)
            result = results[(substream - 1, row, column)]
            if result[0] == "n":
                value = struct.pack("<d", result[1])
            else:
                code = {"s": 0, "b": 1, "e": 2, "empty": 3}[result[0]]
                detail = int(result[1]) if result[0] in ("b", "e") else 0
                value = bytes([code, 0, detail, 0, 0, 0, 0xFF, 0xFF])
            flags = struct.unpack_from("<H", body, 14)[0]
            if (substream - 1, row, column) in shared:
                flags |= 0x08
            formula = body[:6] + value + struct.pack("<H", flags) + body[16:]
            # xlrd looks for the STRING record of a text result right after
            # the FORMULA record: only the other results are cut.
            if (kind == "formula-results-short" and (substream - 1, row, column) == (0, 1, 1)):
                formula = formula[:10]
            elif (kind == "formula-results-short16" and (substream - 1, row, column) == (0, 2, 1)):
                formula = formula[:16]
            elif (kind == "formula-results-kind" and (substream - 1, row, column) == (0, 1, 3)):
                formula = formula[:6] + bytes([9, 0, 0, 0, 0, 0, 0xFF, 0xFF]) + formula[14:]
            if kind == "formula-results-split-all" or (kind == "formula-results-split" and result[0] != "s"):
                out += record(0x0006, formula[:16]) + record(0x003C, formula[16:])
            else:
                out += record(0x0006, formula)
            if (substream - 1, row, column) in shared:
                rgce = body[22:]
                out += record(0x04BC, struct.pack("<HHBBBBH", row, row, column, column, 0, 1, len(rgce)) + rgce)
            if result[0] == "s":
                cut = kind == "formula-results-cut" and (substream - 1, row, column) == (0, 5, 4)
                out += text_records(result[1], 40 if cut else None)
            continue
        out += record(kind_, body)
    # The sheets start where they start now.
    starts = []
    depth = 0
    for at, kind_, _ in biff_records(out):
        if kind_ == 0x0809:
            if depth == 0:
                starts.append(at)
            depth += 1
        elif kind_ == 0x000A:
            depth -= 1
    fixed = bytearray(out)
    sheet_number = 0
    for at, kind_, _ in biff_records(out):
        if kind_ == 0x0085:
            struct.pack_into("<I", fixed, at + 4, starts[1 + sheet_number])
            sheet_number += 1
    with open(output, "wb") as target:
        target.write(cfb({"Workbook": bytes(fixed)}))
    sys.exit(0)

if kind == "cut-xls":
    with open(QUAKES[:-1], "rb") as source:
        data = source.read()
    with open(output, "wb") as out:
        out.write(data[:len(data) * count // 100])
    sys.exit(0)

if kind in ("small-xls", "small-xls-zeroed", "small-formula-xls"):
    record = lambda kind_, body: struct.pack("<HH", kind_, len(body)) + body
    bof = lambda sheet_kind: record(0x0809, struct.pack("<HHHHII", 0x0600, sheet_kind, 0, 0, 0, 0x0600))
    eof = record(0x000A, b"")
    sheet_name = b"\x01\x00a"
    globals_length = len(bof(5)) + 4 + 6 + len(sheet_name) + len(eof)
    book = bof(5) + record(0x0085, struct.pack("<IBB", globals_length, 0, 0) + sheet_name) + eof
    cell = record(0x0203, struct.pack("<HHHd", 0, 0, 0, 42.5))
    rows = 1
    if kind == "small-xls-zeroed":
        cell = b"\0" * 8 + cell[8:]
    elif kind == "small-formula-xls":
        # A header and a formula whose stored result is 42.5 (the formula
        # itself, 40+2.5, as Excel writes it).
        rgce = b"\x1f" + struct.pack("<d", 40.0) + b"\x1f" + struct.pack("<d", 2.5) + b"\x03"
        cell = record(0x0204, struct.pack("<HHHHB", 0, 0, 0, 1, 0) + b"v") \
            + record(0x0006, struct.pack("<HHHdHIH", 1, 0, 0, 42.5, 0, 0, len(rgce)) + rgce)
        rows = 2
    book += bof(0x10) + record(0x0200, struct.pack("<IIHHH", 0, rows, 0, 1, 0)) + cell + eof
    with open(output, "wb") as out:
        out.write(cfb({"Workbook": book}))
    sys.exit(0)

if kind in ("zeroed-xls", "filled-xls"):
    with open(QUAKES[:-1], "rb") as source:
        data = bytearray(source.read())
    start = len(data) * count // 100 // 512 * 512
    data[start:start + 512] = (b"\0" if kind == "zeroed-xls" else b"\xff") * 512
    with open(output, "wb") as out:
        out.write(data)
    sys.exit(0)

if kind == "lying-bomb":
    entries = [(name, data) for name, data in gdal_workbook() if name != "xl/sharedStrings.xml"]
    write_entries(entries)
    # The fastest level: what the bombs test is the unpacked size alone.
    with zipfile.ZipFile(output, "a", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        with archive.open("xl/sharedStrings.xml", "w") as entry:
            entry.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<sst xmlns="http://schemas.openxmlformats.org/'
                        b'spreadsheetml/2006/main"><si><t>')
            block = b"A" * (1 << 20)
            for _ in range(600):
                entry.write(block)
            entry.write(b"</t></si></sst>")
        info = archive.getinfo("xl/sharedStrings.xml")
        offset = info.header_offset
    # The uncompressed size in the entry's local header and in the central
    # directory now claims 1,000 bytes.
    with open(output, "r+b") as out:
        data = bytearray(out.read())
        assert data[offset:offset + 4] == b"PK\x03\x04"
        struct.pack_into("<I", data, offset + 22, 1000)
        central = data.rfind(b"PK\x01\x02" + data[offset + 4:offset + 6])
        name = b"xl/sharedStrings.xml"
        central = data.find(b"PK\x01\x02")
        while central >= 0:
            length = struct.unpack_from("<H", data, central + 28)[0]
            if data[central + 46:central + 46 + length] == name:
                struct.pack_into("<I", data, central + 24, 1000)
            central = data.find(b"PK\x01\x02", central + 4)
        out.seek(0)
        out.write(data)
    sys.exit(0)

if kind in ("entity", "shared-index", "shared-index-prefixed", "shared-index-cut"):
    entries = gdal_workbook()
    sheet = "xl/worksheets/sheet4.xml"
    patched = []
    for name, data in entries:
        if name == sheet and kind == "entity":
            # Inline text cells made of entities, in the classic nesting.
            declarations = b'<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">' + b"".join(
                b'<!ENTITY %c "%s">' % (ord("b") + i, (b"&%c;" % (ord("a") + i)) * 10) for i in range(5)) + b"]>"
            data = data.replace(b"<worksheet ", declarations + b"\n<worksheet ", 1)
            data = data.replace(b'<c r="A1" t="s">\n<v>27</v>', b'<c r="A1" t="inlineStr"><is><t>&f;</t></is>', 1)
        elif name == sheet and kind in ("shared-index", "shared-index-cut"):
            data = data.replace(b'<c r="A1" t="s">\n<v>27</v>', b'<c r="A1" t="s">\n<v>99999</v>', 1)
            if kind == "shared-index-cut":
                data = data[:len(data) * count // 100]
        elif name == sheet:
            data = data.replace(b'<c r="A1" t="s">\n<v>27</v>', b'<c r="A1" t="s">\n<v>&#57;9999</v>', 1)
            data = re.sub(rb"<(/?)([A-Za-z])", rb"<\1x:\2", data)
            data = data.replace(b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"',
                                b'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"', 1)
        patched.append((name, data))
    assert patched != entries
    write_entries(patched)
    sys.exit(0)

if kind == "encrypted":
    with open(QUAKES, "rb") as plain:
        package = plain.read()
    with open(output, "wb") as out:
        out.write(encrypted_workbook(package, "tessary"))
    sys.exit(0)

if kind == "headers":
    headers = argument.split("|")
    values = ["v%d" % (i + 1) for i in range(len(headers))]
    if output.endswith(".xls"):
        import xlwt
        book = xlwt.Workbook(encoding="utf-8")
        sheet = book.add_sheet("data")
        for column, header in enumerate(headers):
            if header:
                sheet.write(0, column, header)
            sheet.write(1, column, values[column])
    else:
        book = openpyxl.Workbook(write_only=True)
        sheet = book.create_sheet("data")
        sheet.append([header or None for header in headers])
        sheet.append(values)
    book.save(output)
    sys.exit(0)

if kind in ("duplicates", "rows", "longcell", "projected", "decimals"):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("data")
    if kind == "duplicates":
        sheet.append(["名称", " ", "名称", "Code", "CODE"])
        sheet.append(["a", 1, "b", "x", "y"])
        sheet.append(["c", 2, "d", "z", "w"])
    elif kind == "projected":
        sheet.append(["name", "东坐标", "北坐标"])
        for row in projected_places(count):
            sheet.append(list(row))
    elif kind == "rows":
        positions = quake_positions()
        sheet.append(["lon", "lat"])
        for i in range(count):
            sheet.append(list(positions[i % len(positions)]))
    elif kind == "decimals":
        sheet.append(["lon", "lat", "value"])
        for value in (0.0001, 0.000001, 1.5e-7, 123456789.123):
            sheet.append([118.8, 32.06, value])
    else:
        sheet.append(["lon", "lat", "note"])
        sheet.append([118.8, 32.06, "长" * count])
    book.save(output)
elif kind == "entries":
    with zipfile.ZipFile(output, "w") as archive:
        for i in range(count):
            archive.writestr("e%05d.xml" % i, "<a/>")
elif kind == "bomb":
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        with archive.open("xl/sharedStrings.xml", "w", force_zip64=True) as entry:
            block = b"\0" * (1 << 20)
            for _ in range(600):
                entry.write(block)
else:
    sys.exit("unknown kind " + kind)
