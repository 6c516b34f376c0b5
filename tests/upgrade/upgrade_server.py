#!/usr/bin/env python3
"""Static web server for the upgrade tests, on an ephemeral loopback port.

Serves the files of ROOT. A file NAME may carry a misbehaviour in a file beside it:
  NAME.stall    send the headers and half of NAME, then nothing more
  NAME.endless  send NAME without a length, then the same bytes again without end
  NAME.trickle  send NAME one byte every 50 ms
Writes "port N" on stdout once listening, and one line "GET /path" per request to LOG.
"""
import http.server
import os
import sys
import threading
import time

root, log_path = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write("GET %s\n" % self.path)
        name = os.path.basename(self.path.split("?")[0])
        from urllib.parse import unquote
        path = os.path.join(root, unquote(name))
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        try:
            if os.path.exists(path + ".endless"):
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                while True:
                    self.wfile.write(body or b"x")
                    self.wfile.flush()
            elif os.path.exists(path + ".stall"):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(120)
            elif os.path.exists(path + ".trickle"):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for i in range(len(body)):
                    self.wfile.write(body[i : i + 1])
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
