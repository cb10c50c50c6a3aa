#!/usr/bin/env python3
"""Checks the files the coordinate file dialog wrote against ogr2ogr -t_srs.

Each output of tst_coordinatefiledialog is converted again by ogr2ogr from the
same source, to the same system and driver with the same layer options; both are read back as CSV with
WKT geometry and must agree in feature count, field names and every
coordinate (1 mm, or 1e-8 degree). A cancelled conversion must have left no
file and no temporary folder. Arguments: run folder, naturalearth_cities.shp,
cta_rail_lines.kml.
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys

run, cities, kml = sys.argv[1], sys.argv[2], sys.argv[3]
out = os.path.join(run, "out")
ref = os.path.join(run, "reference")
shutil.rmtree(ref, ignore_errors=True)
os.makedirs(ref)
csv.field_size_limit(1 << 30)

drivers = {"gpkg": "GPKG", "shp": "ESRI Shapefile", "geojson": "GeoJSON", "kml": "LIBKML", "kmz": "LIBKML",
           "dxf": "DXF", "csv": "CSV", "fgb": "FlatGeobuf"}
plan = [(f"cities-{id}.{id}", cities, "EPSG:4326" if id in ("geojson", "kml", "kmz") else "EPSG:3857", id)
        for id in drivers]
plan += [("rail.gpkg", kml, "EPSG:3857", "gpkg"), ("grid-4549.gpkg", os.path.join(run, "grid.shp"), "EPSG:4549", "gpkg")]
number = re.compile(r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?")
failures = []


def rows(path):
    text = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", path, "-lco", "GEOMETRY=AS_WKT"], check=True,
                          capture_output=True, text=True).stdout
    table = list(csv.reader(io.StringIO(text)))
    return table[0], table[1:]


for name, source, target, id in plan:
    ours = os.path.join(out, name)
    theirs = os.path.join(ref, name)
    if not os.path.exists(ours):
        failures.append(f"{name}: not written")
        continue
    # The layer options the conversion itself uses for these formats.
    options = {"csv": ["-lco", "GEOMETRY=AS_WKT"], "geojson": ["-lco", "RFC7946=YES"],
               "fgb": ["-lco", "SPATIAL_INDEX=NO"]}.get(id, [])
    subprocess.run(["ogr2ogr", "-f", drivers[id], "-t_srs", target, theirs, source] + options, check=True,
                   capture_output=True)
    our_header, our_rows = rows(ours)
    their_header, their_rows = rows(theirs)
    if len(our_rows) != len(their_rows):
        failures.append(f"{name}: {len(our_rows)} features, ogr2ogr {len(their_rows)}")
        continue
    if id != "dxf" and set(our_header) != set(their_header):
        failures.append(f"{name}: fields {sorted(our_header)} against ogr2ogr {sorted(their_header)}")
    tolerance = 1e-8 if target == "EPSG:4326" else 1e-3
    geometry = our_header.index("WKT")
    their_geometry = their_header.index("WKT")
    worst = 0.0
    for mine, other in zip(our_rows, their_rows):
        a = [float(value) for value in number.findall(mine[geometry])]
        b = [float(value) for value in number.findall(other[their_geometry])]
        if len(a) != len(b):
            failures.append(f"{name}: {mine[geometry][:80]} against {other[their_geometry][:80]}")
            break
        worst = max([worst] + [abs(x - y) for x, y in zip(a, b)])
    if worst > tolerance:
        failures.append(f"{name}: coordinates differ by up to {worst}")
    print(f"{name}: {len(our_rows)} features, largest difference {worst:.3g}")

# A sample of the background run against cs2cs (northing first in EPSG:4549).
header, grid = rows(os.path.join(out, "grid-4549.gpkg"))
sample = [float(value) for value in number.findall(grid[0][header.index("WKT")])]
northing, easting = map(float, subprocess.run(["cs2cs", "-f", "%.6f", "EPSG:4326", "EPSG:4549"], input="30 118\n",
                                               check=True, capture_output=True, text=True).stdout.split()[:2])
if abs(sample[0] - easting) > 1e-3 or abs(sample[1] - northing) > 1e-3:
    failures.append(f"grid-4549.gpkg: first point {sample}, cs2cs {easting} {northing}")

# NAD27 counties through the datum shift PROJ names for North Carolina,
# against ogr2ogr -t_srs (which picks per point among the operations that
# cover it) and cs2cs on the first vertex; within a metre.
nc = "/usr/lib/R/site-library/sf/gpkg/nc.gpkg"
theirs = os.path.join(ref, "nc-3857.gpkg")
subprocess.run(["ogr2ogr", "-f", "GPKG", "-t_srs", "EPSG:3857", theirs, nc], check=True, capture_output=True)
reference_header, reference_rows = rows(theirs)
source_header, source_rows = rows(nc)
for name in ("nc-3857.gpkg",):
    path = os.path.join(out, name)
    if not os.path.exists(path):
        failures.append(f"{name}: not written")
        continue
    header, nc_rows = rows(path)
    worst = 0.0
    for mine, other in zip(nc_rows, reference_rows):
        a = [float(value) for value in number.findall(mine[header.index("WKT")])]
        b = [float(value) for value in number.findall(other[reference_header.index("WKT")])]
        worst = max([worst] + [abs(x - y) for x, y in zip(a, b)])
    if len(nc_rows) != len(reference_rows) or worst > 1.0:
        failures.append(f"{name}: {len(nc_rows)} features differing from ogr2ogr by up to {worst} m")
    first = [float(value) for value in number.findall(nc_rows[0][header.index("WKT")])[:2]]
    lon_lat = [float(value) for value in number.findall(source_rows[0][source_header.index("WKT")])[:2]]
    x, y = map(float, subprocess.run(["cs2cs", "-f", "%.6f", "EPSG:4267", "EPSG:3857"],
                                     input=f"{lon_lat[1]} {lon_lat[0]}\n", check=True, capture_output=True,
                                     text=True).stdout.split()[:2])
    if abs(first[0] - x) > 1.0 or abs(first[1] - y) > 1.0:
        failures.append(f"{name}: first vertex {first}, cs2cs {x} {y}")
    print(f"{name}: {len(nc_rows)} features, largest difference from ogr2ogr {worst:.3g} m")

left = [entry for entry in os.listdir(out) if entry.startswith("grid-cancelled") or entry.startswith(".tessary-convert")]
if left:
    failures.append(f"a cancelled conversion left {left}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
