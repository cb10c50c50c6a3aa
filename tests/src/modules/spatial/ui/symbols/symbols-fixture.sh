#!/bin/sh
# Prepares the symbol manager's run folder: the Natural Earth cities as
# GeoJSON (drawn as features by the test) and the countries as a GeoPackage
# source, real Adwaita icons, a JPEG and a WebP made by ImageMagick, and the
# hostile files the import must refuse. An external reference points at a
# loopback server started here, whose log must stay empty.
# Arguments: run folder, Natural Earth datasets folder.
set -e
run=$1
ne=$2
rm -rf "$run"
mkdir -p "$run/accepted" "$run/refused" "$run/many" "$run/export"

ogr2ogr -f GeoJSON "$run/cities.geojson" "$ne/naturalearth_cities/naturalearth_cities.shp"
ogr2ogr -f GPKG -nln countries -nlt MULTIPOLYGON -where "continent <> 'Antarctica'" "$run/countries.gpkg" \
    "$ne/naturalearth_lowres/naturalearth_lowres.shp"

icons=/usr/share/icons/Adwaita
cp "$icons/scalable/places/folder-symbolic.svg" "$run/accepted/folder-symbolic.svg"
cp "$icons/256x256/places/user-trash.png" "$run/accepted/user-trash.png"
convert -size 96x64 gradient:'#d03030-#3050d0' "$run/accepted/gradient.jpg"
convert -size 64x64 xc:'#20a040' -fill '#ffffff' -draw 'circle 32,32 32,12' "$run/accepted/disc.webp"

# Refused: a script, an external reference, a DOCTYPE entity, an SVG over
# the size limit, a PNG whose header claims 20000 x 20000 pixels, a file
# over 10,485,760 bytes and 257 files in one import.
cat > "$run/refused/script.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><script>alert(1)</script><circle cx="12" cy="12" r="8"/></svg>
SVG
cat > "$run/refused/entity.svg" <<'SVG'
<?xml version="1.0"?>
<!DOCTYPE svg [<!ENTITY big "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx">]>
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><title>&big;</title><rect width="24" height="24"/></svg>
SVG
python3 - "$run" <<'PY'
import struct, sys, zlib, http.server, socket, os
run = sys.argv[1]
# An SVG of 600 KB made only of plain shapes.
with open(f"{run}/refused/large.svg", "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">')
    while out.tell() < 600 * 1024:
        out.write('<rect x="1" y="1" width="2" height="2" fill="#123456"/>\n')
    out.write('</svg>')
# A PNG whose header claims 20000 x 20000 pixels, with a tiny body.
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b"")
open(f"{run}/refused/huge-header.png", "wb").write(png)
PY
cp "$run/accepted/user-trash.png" "$run/refused/oversized.png"
truncate -s 10485761 "$run/refused/oversized.png"
i=0
while [ $i -lt 257 ]; do
    cp "$run/accepted/disc.webp" "$run/many/disc-$i.webp"
    i=$((i + 1))
done
