#!/bin/sh
# Runs the symbol manager tests: prepares the run folder, starts a loopback
# server for the external SVG reference, runs the manager test (which also
# exports the library as a pack), checks the pack with jq, imports it again
# in a second run, and finally asserts that the loopback server saw nothing.
# Arguments: fixture script, run folder, datasets folder, test runner,
# manager test, pack test, panes test.
set -e
fixture=$1
run=$2
ne=$3
runner=$4
managerTest=$5
packTest=$6
panesTest=$7
sh "$fixture" "$run" "$ne"
# The manager is laid out as on a desktop: one offscreen screen of 1920 x 1080.
cat > "$run/screens.json" <<JSON
{"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96}]}
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$run/screens.json"

python3 -c '
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        open(sys.argv[1] + "/server.log", "a").write(self.path + "\n")
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[1] + "/port", "w").write(str(server.server_address[1]))
server.serve_forever()
' "$run" &
server=$!
trap 'kill $server 2>/dev/null' EXIT
while [ ! -s "$run/port" ]; do sleep 0.1; done
port=$(cat "$run/port")
cat > "$run/refused/external.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="24" height="24"><image href="http://127.0.0.1:$port/leak.png" width="24" height="24"/><use xlink:href="http://127.0.0.1:$port/defs.svg#a"/></svg>
SVG

"$runner" -input "$managerTest"

# The exported pack: version 1, every group with an id and a name, every
# symbol with an id, a name, a group and a geometry, and the imported
# Adwaita symbols among them.
pack=$run/export/pack.json
jq -e '.version == 1' "$pack" > /dev/null
jq -e '(.groups | length) > 0 and all(.groups[]; (.id | length) > 0 and (.name | length) > 0)' "$pack" > /dev/null
jq -e 'all(.symbols[]; (.id | startswith("")) and (.name | length) > 0 and (.groupId | length) > 0
        and (.geometry == "point" or .geometry == "line" or .geometry == "polygon"))' "$pack" > /dev/null
jq -e '[.symbols[].name] | index("folder-symbolic") != null and index("user-trash") != null' "$pack" > /dev/null
jq '.symbols | length' "$pack" > "$run/export/count"

"$runner" -input "$packTest"
"$runner" -input "$panesTest"

if [ -s "$run/server.log" ]; then
    echo "the loopback server was asked for:" >&2
    cat "$run/server.log" >&2
    exit 1
fi
