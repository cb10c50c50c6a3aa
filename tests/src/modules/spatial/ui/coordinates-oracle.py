#!/usr/bin/env python3
"""Asks the outside tools what the coordinate dialogs must show.

cs2cs converts the table of points (in each system's own axis order, read
from projinfo), GeodSolve measures the distance example, projinfo gives the
false eastings of two Gauss-Krüger systems, and ogr2ogr builds the files the
file dialog reads: a GeoPackage of 250 layers. Writes <run>/oracle.json.
Arguments: run folder, naturalearth_cities.shp.
"""
import json
import os
import shutil
import subprocess
import sys

run, cities = sys.argv[1], sys.argv[2]
shutil.rmtree(run, ignore_errors=True)
os.makedirs(run)


def projjson(crs):
    return json.loads(subprocess.run(["projinfo", "-q", "-o", "PROJJSON", crs], check=True,
                                     capture_output=True, text=True).stdout)


def northing_first(crs):
    axes = projjson(crs)["coordinate_system"]["axis"]
    return axes[0]["direction"] == "north"


def cs2cs(source, target, x, y):
    """x, y in the conventional order (longitude or easting first), both ways."""
    line = f"{y} {x}" if northing_first(source) else f"{x} {y}"
    out = subprocess.run(["cs2cs", "-f", "%.9f", source, target], input=line + "\n", check=True,
                         capture_output=True, text=True).stdout.split()
    a, b = float(out[0]), float(out[1])
    return [b, a] if northing_first(target) else [a, b]


def false_easting(crs):
    for parameter in projjson(crs)["conversion"]["parameters"]:
        if parameter["name"] == "False easting":
            return parameter["value"]
    return None


points = [
    {"tag": "nanjing to CGCS2000 zone 4549", "source": "EPSG:4326", "target": "EPSG:4549", "x": 118.77778, "y": 32.06167},
    {"tag": "centre in web mercator", "source": "EPSG:4326", "target": "EPSG:3857", "x": 118.77778, "y": 32.06167},
    {"tag": "web mercator", "source": "EPSG:4326", "target": "EPSG:3857", "x": 118.7969, "y": 32.0603},
    {"tag": "UTM 50N", "source": "EPSG:4326", "target": "EPSG:32650", "x": 118.77778, "y": 32.06167},
    {"tag": "UTM back to degrees", "source": "EPSG:32650", "target": "EPSG:4326", "x": 384512.5, "y": 3548620.25},
    {"tag": "CGCS2000 CM 114E", "source": "EPSG:4490", "target": "EPSG:4547", "x": 113.93, "y": 22.54},
    {"tag": "CGCS2000 zone 37 with prefix", "source": "EPSG:4490", "target": "EPSG:4525", "x": 111.2, "y": 30.5},
    {"tag": "Beijing 1954 to WGS 84", "source": "EPSG:4214", "target": "EPSG:4326", "x": 116.391389, "y": 39.906667},
]
for point in points:
    point["expected"] = cs2cs(point["source"], point["target"], point["x"], point["y"])

geod = subprocess.run(["GeodSolve", "-i", "-p", "6"], input="0 0 0 1\n", check=True, capture_output=True,
                      text=True).stdout.split()

# A GeoPackage of 250 one-point layers, named so that their order shows,
# written by one ogr2ogr run from a virtual source of 250 layers.
vrt = os.path.join(run, "layers250.vrt")
with open(vrt, "w") as out:
    out.write("<OGRVRTDataSource>\n")
    for index in range(250):
        out.write(f'<OGRVRTLayer name="layer_{index:03d}"><SrcDataSource>{cities}</SrcDataSource>'
                  f'<SrcSQL>SELECT * FROM naturalearth_cities WHERE FID = {index}</SrcSQL></OGRVRTLayer>\n')
    out.write("</OGRVRTDataSource>\n")
subprocess.run(["ogr2ogr", "-f", "GPKG", os.path.join(run, "layers250.gpkg"), vrt], check=True, capture_output=True)

# 400,000 points on a grid inside EPSG:4549's area, for a conversion long
# enough to be cancelled and sent to the background.
csv = os.path.join(run, "grid.csv")
with open(csv, "w") as out:
    out.write("id,lon,lat\n")
    for index in range(400000):
        out.write(f"{index},{118.0 + (index % 800) * 0.002:.6f},{30.0 + (index // 800) * 0.002:.6f}\n")
subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:4326", "-oo", "X_POSSIBLE_NAMES=lon",
                "-oo", "Y_POSSIBLE_NAMES=lat", "-oo", "KEEP_GEOM_COLUMNS=NO", os.path.join(run, "grid.shp"), csv],
               check=True, capture_output=True)
os.makedirs(os.path.join(run, "out"))

# libpysal's Columbus neighbourhoods (a shapefile without .prj) as plain
# ogr2ogr writes them into a GeoPackage: with srs_id 0, GeoPackage's
# undefined geographic system, which places them nowhere.
columbus = "/usr/lib/python3/dist-packages/libpysal/examples/columbus/columbus.shp"
subprocess.run(["ogr2ogr", "-f", "GPKG", os.path.join(run, "columbus.gpkg"), columbus], check=True,
               capture_output=True)

# Two layers (KML folders) whose names carry markup, which must show as typed.
with open(os.path.join(run, "markup.kml"), "w") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document>\n')
    for index, name in enumerate(("&lt;b&gt;粗体&lt;/b&gt;", "&lt;i&gt;斜体&lt;/i&gt;")):
        out.write(f"<Folder><name>{name}</name><Placemark><name>p{index}</name>"
                  f"<Point><coordinates>{118 + index},32</coordinates></Point></Placemark></Folder>\n")
    out.write("</Document></kml>\n")

oracle = {
    "points": points,
    "distance": {"azimuth": float(geod[0]), "distance": float(geod[2])},
    "falseEasting": {"EPSG:4525": false_easting("EPSG:4525"), "EPSG:4547": false_easting("EPSG:4547")},
}
with open(os.path.join(run, "oracle.json"), "w") as out:
    json.dump(oracle, out, indent=1)
