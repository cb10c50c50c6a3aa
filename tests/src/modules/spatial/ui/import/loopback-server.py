"""A loopback HTTP server that only records: every request line goes to
$1/loopback.log and is answered 404. The import tests point markup and
remote paths at it; the log must stay empty."""
import http.server
import os
import sys

run = sys.argv[1]
log = open(os.path.join(run, "loopback.log"), "a", buffering=1)


class Recorder(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write(self.requestline + "\n")
        self.send_error(404)

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Recorder)
with open(os.path.join(run, "loopback.port.tmp"), "w") as out:
    out.write(str(server.server_address[1]))
os.replace(os.path.join(run, "loopback.port.tmp"), os.path.join(run, "loopback.port"))
server.serve_forever()
