#!/usr/bin/env python3
"""A stand-in for the vendor's web service, on 127.0.0.1 only.

    vendor_service.py --dir DIR [--port 0] [--demo]

Serves
  /api-index-get_notice_alert?soft_id=15   DIR/notice.json (or a small default)
  /api-index-get_ad?soft_id=15&ad_ids=7    DIR/ad.json     (or, with --demo, a sample answer)
  /img/NAME                                DIR/NAME        (the advertisement's image)
  /slow/...                                waits 3 seconds, then as above
and answers 404 for anything else. Every request's head (request line and
header lines, each ending in CRLF, then an empty line) is appended to
DIR/requests.txt in the order received, and when the service is done with a
request (answered, or the client went away) a line "PATH SECONDS" is appended
to DIR/ended.txt. Once listening, the port is written to DIR/port and printed
on standard output.

Hostile modes: DIR/modes holds lines "TARGET MODE", TARGET one of notice, ad,
img (every /img/ request). Read at each request, so tests switch modes while
the service runs. MODE is one of
  silent     reads the request, then says nothing until the client goes away
  trickle    a header block, then a body of 1 byte a second, endlessly
  endless    a chunked body that never ends, sent as fast as the client takes it
  oversized  a Content-Length of 1 TB, its body sent as fast as the client takes it
  deep       (ad) a good answer whose first element also holds 30,000 nested arrays
  longtitle  (ad) a good answer whose title is 20,000 characters with control
             characters, bidirectional marks and Chinese text
"""
import argparse
import http.server
import json
import os
import socketserver
import sys
import threading
import select
import socket
import time

DEMO_AD = {
    "code": 1,
    "data": [
        {"id": "7", "title": "栖禾软件 · 更多好用的小工具",
         "imgurl": "http://{host}/img/ad.png", "url": "http://{host}/"},
        {"id": 8, "title": "ignored", "imgurl": "", "url": ""},
    ],
}


LONG_TITLE = ("栖禾\x01\x1b[31m\u202e\u200f\x7f标题" * 2000)[:20000]


def client_gone(sock, wait):
    """Waits up to `wait` seconds; True when the client closed its end."""
    readable, _, _ = select.select([sock], [], [], wait)
    if not readable:
        return False
    try:
        return sock.recv(4096, socket.MSG_PEEK) == b""
    except OSError:
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def mode(self, target):
        path = os.path.join(self.server.dir, "modes")
        if not os.path.isfile(path):
            return None
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0] == target:
                    return parts[1]
        return None

    def ended(self, started):
        with self.server.lock:
            with open(os.path.join(self.server.dir, "ended.txt"), "a") as f:
                f.write(f"{self.path} {time.monotonic() - started:.3f}\n")

    def hostile(self, mode):
        """Answers in a hostile mode; returns once the client has gone away."""
        sock = self.connection
        limit = time.monotonic() + 120
        try:
            if mode == "silent":
                while not client_gone(sock, 0.1) and time.monotonic() < limit:
                    pass
            elif mode == "trickle":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
                self.wfile.flush()
                while not client_gone(sock, 1.0) and time.monotonic() < limit:
                    sock.sendall(b"[")
            elif mode == "endless":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                self.wfile.flush()
                chunk = b"10000\r\n" + b"[" * 0x10000 + b"\r\n"
                while time.monotonic() < limit:
                    sock.sendall(chunk)
            elif mode == "oversized":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n")
                self.wfile.flush()
                block = b"0" * 0x10000
                while time.monotonic() < limit:
                    sock.sendall(block)
        except OSError:
            pass
        self.close_connection = True

    def answer(self, host):
        """The advertisement answer, as the service writes it (every "/" escaped)."""
        mode = self.mode("ad")
        if mode == "deep":
            ad = dict(DEMO_AD["data"][0])
            text = json.dumps({"code": 1, "data": [ad]}, ensure_ascii=False)
            nest = "[" * 30000 + "]" * 30000
            text = text.replace('"id"', '"nest": ' + nest + ', "id"', 1)
        elif mode == "longtitle":
            # Raw, not escaped: a hostile service sends the characters themselves.
            ad = dict(DEMO_AD["data"][0], title="@TITLE@")
            text = json.dumps({"code": 1, "data": [ad]}, ensure_ascii=False)
            text = text.replace("@TITLE@", LONG_TITLE)
        else:
            body = self.file("ad.json")
            if body is not None or not self.server.demo:
                return body
            text = json.dumps(DEMO_AD, ensure_ascii=False)
        text = text.replace("{host}", host)
        return text.replace("/", "\\/").encode("utf-8")

    def record(self):
        head = self.requestline + "\r\n"
        head += "".join(f"{k}: {v}\r\n" for k, v in self.headers.items()) + "\r\n"
        with self.server.lock:
            with open(os.path.join(self.server.dir, "requests.txt"), "ab") as f:
                f.write(head.encode("latin-1", "replace"))

    def send(self, status, body, ctype="application/json; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def file(self, name):
        path = os.path.join(self.server.dir, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return f.read()
        return None

    def do_GET(self):
        started = time.monotonic()
        self.record()
        try:
            self.respond()
        finally:
            self.ended(started)

    def respond(self):
        path = self.path
        if path.startswith("/slow/"):
            time.sleep(3)
            path = path[len("/slow"):]
        host = self.headers.get("Host", "127.0.0.1")
        target = {"/api-index-get_notice_alert?soft_id=15": "notice",
                  "/api-index-get_ad?soft_id=15&ad_ids=7": "ad"}.get(path)
        if target is None and path.startswith("/img/"):
            target = "img"
        mode = self.mode(target) if target else None
        if mode in ("silent", "trickle", "endless", "oversized"):
            self.hostile(mode)
            return
        if path == "/api-index-get_notice_alert?soft_id=15":
            body = self.file("notice.json") or b'{"code":1,"msg":"ok","data":[]}'
            self.send(200, body)
        elif path == "/api-index-get_ad?soft_id=15&ad_ids=7":
            body = self.answer(host)
            if body is None:
                self.send(404, b'{"code":0}')
            else:
                self.send(200, body)
        elif path.startswith("/img/"):
            body = self.file(path[len("/img/"):])
            if body is None:
                self.send(404, b"", "text/plain")
            else:
                self.send(200, body, "application/octet-stream")
        elif path == "/" and self.server.demo:
            self.send(200, "<html><body>栖禾软件</body></html>".encode("utf-8"),
                      "text/html; charset=utf-8")
        else:
            self.send(404, b"", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", action="append", default=[], metavar="TARGET=MODE",
                    help="start in a hostile mode, e.g. ad=silent (written to DIR/modes)")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--demo", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    if args.mode:
        with open(os.path.join(args.dir, "modes"), "w") as f:
            f.writelines(m.replace("=", " ", 1) + "\n" for m in args.mode)
    server = Server(("127.0.0.1", args.port), Handler)
    server.dir = args.dir
    server.demo = args.demo
    server.lock = threading.Lock()
    port = server.server_address[1]
    with open(os.path.join(args.dir, "port.tmp"), "w") as f:
        f.write(str(port))
    os.replace(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
