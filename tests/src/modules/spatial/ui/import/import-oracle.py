"""What the import dialogs must show, taken from the sources themselves:
ogrinfo for the vector files and the standard library's zip and XML
readers for the workbook, never Tessary's own readers."""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile


def feature_count(path, *options):
    """All features of all layers, as ogrinfo counts them."""
    text = subprocess.run(["ogrinfo", "-ro", "-so", "-al", *options, path], check=True,
                          capture_output=True, text=True).stdout
    return sum(int(count) for count in re.findall(r"Feature Count: (\d+)", text))


def quakes(path):
    """Rows of the quakes sheet, with lat and long read from the XML."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
    with zipfile.ZipFile(path) as archive:
        book = ET.fromstring(archive.read("xl/workbook.xml"))
        rels = ET.fromstring(archive.read("xl/_rels/workbook.xml.rels"))
        targets = {rel.get("Id"): rel.get("Target") for rel in rels}
        sheet = next(s for s in book.find("m:sheets", ns) if s.get("name") == "quakes")
        target = targets[sheet.get("{%s}id" % ns["r"])]
        data = ET.fromstring(archive.read("xl/" + target.lstrip("/").replace("xl/", "")))
        shared = []
        if "xl/sharedStrings.xml" in archive.namelist():
            strings = ET.fromstring(archive.read("xl/sharedStrings.xml"))
            shared = ["".join(t.text or "" for t in si.iter("{%s}t" % ns["m"])) for si in strings]
    rows = []
    for row in data.find("m:sheetData", ns):
        cells = {}
        for cell in row:
            column = re.match(r"[A-Z]+", cell.get("r")).group(0)
            value = cell.find("m:v", ns)
            text = value.text if value is not None else ""
            if cell.get("t") == "s":
                text = shared[int(text)]
            cells[column] = text
        rows.append(cells)
    header = rows[0]
    columns = {name: column for column, name in header.items()}
    lat, lon = columns["lat"], columns["long"]
    body = rows[1:]
    valid = sum(1 for r in body if abs(float(r[lon])) <= 180 and abs(float(r[lat])) <= 85.05112878)
    return {"rows": len(body), "valid": valid, "invalid": len(body) - valid}


def first_name(listing):
    """The first feature's Chinese name as ogrinfo prints it."""
    with open(listing, encoding="utf-8") as text:
        return re.search(r"^  name \(String\) = (.*)$", text.read(), re.M).group(1)


# "--quakes <workbook>" prints the quakes counts alone, for the program test.
if sys.argv[1] == "--quakes":
    print(json.dumps(quakes(sys.argv[2])))
    sys.exit(0)
run, cities, nc = sys.argv[1:4]
oracle = {
    "worldFirstName": first_name(run + "/world_gb.ogrinfo.txt"),
    "cities": feature_count(cities),
    "nc": feature_count(nc),
    "asciiNc": feature_count(run + "/ascii_nc.shp"),
    "storms": feature_count(os.path.join(os.path.dirname(nc), "storms_xyz.shp")),
    "quakes": quakes(run + "/datasets.xlsx"),
    "drawing": feature_count(run + "/drawing.dxf"),
    "ferry": feature_count(run + "/bostonferry.gdb"),
}
with open(run + "/oracle.json", "w", encoding="utf-8") as out:
    json.dump(oracle, out, ensure_ascii=False)
print(json.dumps(oracle))
