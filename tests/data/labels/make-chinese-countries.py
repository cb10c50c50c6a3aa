#!/usr/bin/env python3
"""Makes chinese-countries.geojson: a few countries with Chinese names taken
from the npm package @surbowl/world-geo-json-zh (Unlicense), for the label
tests. Run with the path of its world.zh.json:

    npm install --ignore-scripts @surbowl/world-geo-json-zh
    python3 make-chinese-countries.py node_modules/@surbowl/world-geo-json-zh/world.zh.json
"""
import json
import sys

WANTED = ["CN", "JP", "IN", "BR", "FR", "EG", "AU", "MN", "KZ", "CL", "IT", "ZA"]

source = json.load(open(sys.argv[1], encoding="utf-8"))
features = []
for feature in source["features"]:
    properties = feature["properties"]
    if properties.get("iso_a2") not in WANTED:
        continue
    features.append({
        "type": "Feature",
        "properties": {"name": properties["name"], "full_name": properties["full_name"],
                       "iso_a2": properties["iso_a2"]},
        "geometry": feature["geometry"],
    })
features.sort(key=lambda f: WANTED.index(f["properties"]["iso_a2"]))
with open("chinese-countries.geojson", "w", encoding="utf-8") as out:
    json.dump({"type": "FeatureCollection", "features": features}, out, ensure_ascii=False,
              separators=(",", ":"))
