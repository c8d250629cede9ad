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
DIR/requests.txt in the order received. Once listening, the port is written to DIR/port and
printed on standard output.
"""
import argparse
import http.server
import json
import os
import socketserver
import sys
import threading
import time

DEMO_AD = {
    "code": 1,
    "data": [
        {"id": "7", "title": "栖禾软件 · 更多好用的小工具",
         "imgurl": "http://{host}/img/ad.png", "url": "http://{host}/"},
        {"id": 8, "title": "ignored", "imgurl": "", "url": ""},
    ],
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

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
        self.record()
        path = self.path
        if path.startswith("/slow/"):
            time.sleep(3)
            path = path[len("/slow"):]
        host = self.headers.get("Host", "127.0.0.1")
        if path == "/api-index-get_notice_alert?soft_id=15":
            body = self.file("notice.json") or b'{"code":1,"msg":"ok","data":[]}'
            self.send(200, body)
        elif path == "/api-index-get_ad?soft_id=15&ad_ids=7":
            body = self.file("ad.json")
            if body is None and self.server.demo:
                text = json.dumps(DEMO_AD, ensure_ascii=False).replace("{host}", host)
                body = text.replace("/", "\\/").encode("utf-8")  # as the service escapes slashes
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
    ap.add_argument("--dir", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--demo", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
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
