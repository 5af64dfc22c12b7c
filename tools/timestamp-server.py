"""A throwaway RFC 3161 time-stamp server on the loopback address, for the
signing check (tools/check-signed-release.sh): each POSTed query is answered
by `openssl ts -reply` with the key and certificate of the check's own test
CA, found in the folder given. It writes the port it listens on to
<folder>/tsa.port and stops by itself after ten minutes.
    python3 tools/timestamp-server.py FOLDER
"""
import http.server
import os
import subprocess
import sys
import time

FOLDER = sys.argv[1]


def path(name):
    return os.path.join(FOLDER, name)


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        with open(path("query.tsq"), "wb") as query:
            query.write(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        made = subprocess.run(
            ["openssl", "ts", "-reply", "-config", path("tsa.cnf"), "-queryfile", path("query.tsq"),
             "-inkey", path("timestamps.key"), "-signer", path("timestamps.crt"),
             "-chain", path("ca.crt"), "-out", path("reply.tsr")],
            capture_output=True, check=False)
        if made.returncode != 0:
            sys.stderr.write(made.stderr.decode(errors="replace"))
            self.send_response(500)
            self.end_headers()
            return
        with open(path("reply.tsr"), "rb") as reply:
            body = reply.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
server.timeout = 1
with open(path("tsa.port.part"), "w", encoding="ascii") as port:
    port.write(str(server.server_port))
os.rename(path("tsa.port.part"), path("tsa.port"))
deadline = time.time() + 600
while time.time() < deadline:
    server.handle_request()
