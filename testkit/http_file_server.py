#!/usr/bin/env python3
"""Loopback HTTP/1.1 file server for tests.

Serves the files of one folder for GET and HEAD, honours a single
"Range: bytes=a-b" request, and can cap each connection's rate so that a
download stays active for as long as a test needs. It binds 127.0.0.1 on a
free port and writes that port to --port-file once it listens.
"""
import argparse
import os
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    rate = 0
    first_byte_delay = 0.0

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def _resolve(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        full = os.path.realpath(os.path.join(self.root, path))
        if not full.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(full):
            return None
        return full

    def _range(self, size):
        header = self.headers.get("Range")
        if not header or not header.startswith("bytes=") or "," in header:
            return None
        first, _, last = header[len("bytes="):].partition("-")
        try:
            if first == "":
                n = int(last)
                return max(0, size - n), size - 1
            start = int(first)
            end = int(last) if last else size - 1
        except ValueError:
            return None
        if start >= size:
            return "unsatisfiable"
        return start, min(end, size - 1)

    def _serve(self, body):
        full = self._resolve()
        if full is None:
            self.send_error(404)
            return
        size = os.path.getsize(full)
        rng = self._range(size)
        if rng == "unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.first_byte_delay:
            time.sleep(self.first_byte_delay)
        start, end = rng if rng else (0, size - 1)
        length = max(0, end - start + 1)
        self.send_response(206 if rng else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(length))
        if rng:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if not body:
            return
        chunk = 16384
        if self.rate:
            chunk = max(1, min(chunk, self.rate // 10))
        began = time.monotonic()
        sent = 0
        with open(full, "rb") as f:
            f.seek(start)
            while sent < length:
                data = f.read(min(chunk, length - sent))
                if not data:
                    break
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    return
                sent += len(data)
                if self.rate:
                    ahead = sent / self.rate - (time.monotonic() - began)
                    if ahead > 0:
                        time.sleep(ahead)

    def do_GET(self):
        self._serve(True)

    def do_HEAD(self):
        self._serve(False)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 512


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--rate", type=int, default=0, help="bytes per second per connection")
    ap.add_argument("--first-byte-delay-ms", type=int, default=0)
    ap.add_argument("--parent-pid", type=int, default=0,
                    help="exit once this process is gone (a test that crashed leaves no server behind)")
    args = ap.parse_args()
    if args.parent_pid:
        def watch_parent():
            while os.getppid() == args.parent_pid:
                time.sleep(0.5)
            os._exit(0)
        threading.Thread(target=watch_parent, daemon=True).start()
    Handler.root = args.root
    Handler.rate = args.rate
    Handler.first_byte_delay = args.first_byte_delay_ms / 1000.0
    server = Server(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
