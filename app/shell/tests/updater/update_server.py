#!/usr/bin/env python3
"""A local update endpoint for the tests: serves the files of a folder on a loopback port.

Usage: update_server.py ROOT [--port N]. Prints "listening on http://127.0.0.1:PORT" once ready,
then answers until it is ended (SIGTERM). Every request's path goes, one a line, to
ROOT/requests.log. The first path segment may ask for a misbehaviour; the rest names the file:
  /FILE           the file, with its Content-Length
  /unsized/FILE   the file without a length (the connection's end marks the body's end)
  /break/FILE     the announced length, but the connection closes after half of the file
  /slow/FILE      the file in 16 parts, 50 ms apart, so that a page can be seen filling its bar
  /hold/FILE      half the file, then the rest once ROOT/release exists (at most a minute later)
  /redirect/FILE  a redirect to /FILE on this server, over plain http
A missing file is answered with 404.
"""

import argparse
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(self.server.root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?", 1)[0].lstrip("/")
        mode, _, rest = path.partition("/")
        if mode not in ("unsized", "break", "slow", "hold", "redirect"):
            mode, rest = "plain", path
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "/" + rest)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        file = os.path.realpath(os.path.join(self.server.root, rest))
        if not file.startswith(self.server.root + os.sep) or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as source:
            body = source.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "unsized":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "break":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif mode == "slow":
            step = max(1, len(body) // 16 + 1)
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(0.05)
        elif mode == "hold":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            release = os.path.join(self.server.root, "release")
            deadline = time.monotonic() + 60
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.wfile.write(body[len(body) // 2:])
        else:
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.root = os.path.realpath(options.root)
    print(f"listening on http://127.0.0.1:{server.server_port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
