#!/usr/bin/python3
"""Writes .xls workbooks whose compound file or shared-string table is
damaged in ways that crash GDAL's .xls reader, at test time.

usage: makecompound.py KIND OUTPUT [ARGUMENT]
  sound        ARGUMENT (a workbook stream, as makeworkbook.py
               workbook-stream writes it) as the "Workbook" stream of a
               compound file of its own
  object       the same stream with its first OBJ record cut to length 0
               (GDAL then reads the picture's bytes as records)
  book-first   a "Book" stream holding that damaged copy before a sound
               "Workbook" stream
  storage      a storage named "Workbook" whose sectors hold the damaged
               copy, before a sound "Book" stream
  upper-first  a sound "WORKBOOK" stream before a "Workbook" stream holding
               the damaged copy
  pair         ARGUMENT "BOOK,WORKBOOK" (two workbook streams, each as
               makeworkbook.py workbook-stream writes it): a "Book" stream
               holding the first before a "Workbook" stream holding the
               second, as a workbook saved for Excel 97 and Excel 5 at once
  texts        a sheet of 3,000 short texts beside longitude and latitude,
               written by xlwt, whose shared-string table runs over
               CONTINUE records; ARGUMENT N sets the option bit 0x04 (a
               phonetic block follows) on shared string N, -1 on none
"""
import struct
import sys

kind, output = sys.argv[1], sys.argv[2]
argument = sys.argv[3] if len(sys.argv) > 3 else ""

FREE, END, FAT_SECTOR = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
STREAM, STORAGE = 2, 1


def compound(entries):
    """A version 3 compound file (512-byte sectors) whose root holds
    `entries` (name, entry type, bytes) in this order, each in sectors of
    its own (no mini stream: every stream here is over 4,096 bytes), linked
    as one chain of right siblings in the order given."""
    pad = lambda data: data + b"\0" * (-len(data) % 512)
    blocks = [pad(data) for _, _, data in entries]
    directory_sectors = -(-(len(entries) + 1) // 4)
    body = directory_sectors + sum(len(block) // 512 for block in blocks)
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + body:
        fat_sectors += 1
    fat = [FAT_SECTOR] * fat_sectors

    def chain(count):
        start = len(fat)
        fat.extend([start + i + 1 for i in range(count - 1)] + [END])
        return start
    directory_start = chain(directory_sectors)
    starts = [chain(len(block) // 512) for block in blocks]
    fat.extend([FREE] * (fat_sectors * 128 - len(fat)))

    def entry(name, entry_type, start, size, child=FREE, right=FREE):
        encoded = (name + "\0").encode("utf-16-le")
        return struct.pack("<64sHBBIII16sIQQIQ", encoded, len(encoded), entry_type, 1, FREE, right, child,
                           b"\0" * 16, 0, 0, 0, start, size)
    directory = [entry("Root Entry", 5, END, 0, child=1)]
    for i, (name, entry_type, data) in enumerate(entries):
        directory.append(entry(name, entry_type, starts[i], len(data),
                               right=i + 2 if i + 1 < len(entries) else FREE))
    directory_bytes = b"".join(directory)
    directory_bytes += b"\0" * (directory_sectors * 512 - len(directory_bytes))
    difat = list(range(fat_sectors)) + [FREE] * (109 - fat_sectors)
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", bytes.fromhex("D0CF11E0A1B11AE1"), b"\0" * 16, 0x3E, 3,
                         0xFFFE, 9, 6, b"\0" * 6, 0, fat_sectors, directory_start, 0, 4096, END, 0, END, 0)
    header += b"".join(struct.pack("<I", v) for v in difat)
    return header + b"".join(struct.pack("<I", v) for v in fat) + directory_bytes + b"".join(blocks)


def records(stream):
    at = 0
    while at + 4 <= len(stream):
        record_type, length = struct.unpack_from("<HH", stream, at)
        yield at, record_type, length
        at += 4 + length


def object_cut(stream):
    damaged = bytearray(stream)
    at = next(at for at, record_type, _ in records(stream) if record_type == 0x005D)
    struct.pack_into("<H", damaged, at + 2, 0)
    return bytes(damaged)


def texts_stream(flagged):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("texts")
    for column, header in enumerate(("name", "lon", "lat")):
        sheet.write(0, column, header)
    for i in range(3000):
        sheet.write(i + 1, 0, "t%d" % i)
        sheet.write(i + 1, 1, 100 + i * 0.001)
        sheet.write(i + 1, 2, 30 + i * 0.001)
    stream = bytearray(book.get_biff_data())
    if flagged < 0:
        return bytes(stream)
    # The table and its CONTINUE records; each record's data starts with a
    # string's count (xlwt never splits a short text).
    found = list(records(stream))
    first = next(i for i, (_, record_type, _) in enumerate(found) if record_type == 0x00FC)
    parts = [found[first]]
    for record in found[first + 1:]:
        if record[1] != 0x003C:
            break
        parts.append(record)
    count = struct.unpack_from("<I", stream, parts[0][0] + 8)[0]
    part = 0
    at = parts[0][0] + 12
    end = parts[0][0] + 4 + parts[0][2]
    for index in range(count):
        if at >= end:
            part += 1
            at = parts[part][0] + 4
            end = at + parts[part][2]
        characters, options = struct.unpack_from("<HB", stream, at)
        if index == flagged:
            stream[at + 2] = options | 0x04
            return bytes(stream)
        at += 3 + (2 if options & 0x08 else 0) + (4 if options & 0x04 else 0) \
            + characters * (2 if options & 0x01 else 1)
    sys.exit("no shared string %d" % flagged)


if kind == "texts":
    result = compound([("Workbook", STREAM, texts_stream(int(argument)))])
elif kind == "pair":
    book, workbook = argument.split(",")
    with open(book, "rb") as first, open(workbook, "rb") as second:
        result = compound([("Book", STREAM, first.read()), ("Workbook", STREAM, second.read())])
else:
    with open(argument, "rb") as source:
        sound = source.read()
    layouts = {
        "sound": lambda: [("Workbook", STREAM, sound)],
        "object": lambda: [("Workbook", STREAM, object_cut(sound))],
        "book-first": lambda: [("Book", STREAM, object_cut(sound)), ("Workbook", STREAM, sound)],
        "storage": lambda: [("Workbook", STORAGE, object_cut(sound)), ("Book", STREAM, sound)],
        "upper-first": lambda: [("WORKBOOK", STREAM, sound), ("Workbook", STREAM, object_cut(sound))],
    }
    result = compound(layouts[kind]())
with open(output, "wb") as out:
    out.write(result)
